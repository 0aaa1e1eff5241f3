#pragma once
#include <QDialog>

namespace Ui { class DialogDownloadUpdate; }
class DownloadFile;

// Progress of an installer download. However the user dismisses it, the
// worker is stopped and its thread has ended before exec() returns.
class DialogDownloadUpdate : public QDialog
{
    Q_OBJECT
public:
    DialogDownloadUpdate(DownloadFile *worker, QWidget *parent);
    ~DialogDownloadUpdate() override;

    void reject() override;

public slots:
    void onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void onCancel();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void stopWorker();

    Ui::DialogDownloadUpdate *ui;
    DownloadFile *worker;
};
