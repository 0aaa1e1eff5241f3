#pragma once
#include "support/gui/ticketsender.h"

#include <QStringList>

namespace Ui { class DialogSupport; }

// A support ticket with the log of the current connection attempt.
class DialogSupport : public support::TicketDialog
{
    Q_OBJECT
public:
    DialogSupport(QWidget *parent, const QStringList &connectionLog);
    ~DialogSupport() override;

    QString logText() const { return m_logText; }

private slots:
    void onSend();

private:
    Ui::DialogSupport *ui;
    QString m_logText;
};
