#include "support/gui/ticketsender.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QMessageBox>

namespace support {

static void inform(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

void sendFromDialog(QDialog *dialog, const Ticket &ticket, bool logBody, const QString &successText)
{
    dialog->setEnabled(false);
    const QByteArray body = ticketBody(ticket);
    if (logBody)
        qDebug().noquote() << body;
    const TicketAnswer answer = sendTicket(body);

    // The outcome is told while the dialog is still disabled; only then can
    // the user edit and send again.
    switch (answer.outcome) {
    case TicketAnswer::NetworkError:
        inform(dialog, QStringLiteral("Error during send feedback. Please try again"));
        break;
    case TicketAnswer::InvalidAnswer:
        inform(dialog, QStringLiteral("Invalid answer from server. Please contact support"));
        break;
    case TicketAnswer::Refused:
        inform(dialog, answer.message);
        break;
    case TicketAnswer::Sent:
        inform(dialog, successText);
        qDebug().noquote() << answer.raw;
        dialog->setEnabled(true);
        dialog->accept();
        return;
    }
    dialog->setEnabled(true);
}

} // namespace support
