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
    dialog->setEnabled(true);

    switch (answer.outcome) {
    case TicketAnswer::NetworkError:
        inform(dialog, QStringLiteral("Error during send feedback. Please try again"));
        return;
    case TicketAnswer::InvalidAnswer:
        inform(dialog, QStringLiteral("Invalid answer from server. Please contact support"));
        return;
    case TicketAnswer::Refused:
        inform(dialog, answer.message);
        return;
    case TicketAnswer::Sent:
        inform(dialog, successText);
        qDebug().noquote() << answer.raw;
        dialog->accept();
        return;
    }
}

} // namespace support
