#pragma once
#include <QDialog>
#include <QStringList>

namespace Ui { class DialogSupport; }

// A support ticket with the log of the current connection attempt.
class DialogSupport : public QDialog
{
    Q_OBJECT
public:
    DialogSupport(QWidget *parent, const QStringList &connectionLog);
    ~DialogSupport() override;

    QString logText() const { return m_logText; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private slots:
    void onSend();

private:
    Ui::DialogSupport *ui;
    QString m_logText;
    bool m_sending = false;
};
