#pragma once
#include <QDialog>

namespace Ui { class DialogFeedback; }

class DialogFeedback : public QDialog
{
    Q_OBJECT
public:
    explicit DialogFeedback(QWidget *parent);
    ~DialogFeedback() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private slots:
    void onSend();

private:
    Ui::DialogFeedback *ui;
    bool m_sending = false;
};
