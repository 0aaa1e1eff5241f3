#pragma once
#include <QDialog>

namespace Ui { class DialogUpdateAvailable; }

// The offer of a newer program. Closing it other than by its two buttons
// counts as a skip that leaves the update check as it was.
class DialogUpdateAvailable : public QDialog
{
    Q_OBJECT
public:
    DialogUpdateAvailable(QWidget *parent, const QString &text);
    ~DialogUpdateAvailable() override;

    bool showAtStartup() const { return m_showAtStartup; }
    bool downloadChosen() const { return m_downloadChosen; }

private slots:
    void onSkip();
    void onDownload();

private:
    Ui::DialogUpdateAvailable *ui;
    bool m_showAtStartup = true;
    bool m_downloadChosen = false;
};
