/*
 * Runs the send step shared by the ticket dialogs. send() builds the body, waits for sendTicket()
 * and maps its outcome to a message box; m_sending spans all of this and makes closeEvent() and
 * reject() refuse to close the dialog.
 */
#include "support/gui/ticketsender.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>

namespace support {

static void inform(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

void TicketDialog::send(const Ticket &ticket, bool logBody, const QString &successText)
{
    // sendTicket() waits in a local event loop, so a close request can still arrive meanwhile; the
    // flag must be set before that.
    m_sending = true;
    setEnabled(false);
    const QByteArray body = ticketBody(ticket);
    if (logBody)
        qDebug().noquote() << body;
    const TicketAnswer answer = sendTicket(body);

    // The outcome is told while the dialog is still disabled; only then can
    // the user edit and send again.
    switch (answer.outcome) {
    case TicketAnswer::NetworkError:
        inform(this, tr("Error during send feedback. Please try again"));
        break;
    case TicketAnswer::InvalidAnswer:
        inform(this, tr("Invalid answer from server. Please contact support"));
        break;
    case TicketAnswer::Refused:
        inform(this, answer.message);
        break;
    case TicketAnswer::Sent:
        inform(this, successText);
        qDebug().noquote() << answer.raw;
        // Reset here as well, because this case returns before the shared reset below.
        m_sending = false;
        setEnabled(true);
        accept();
        return;
    }
    m_sending = false;
    setEnabled(true);
}

void TicketDialog::closeEvent(QCloseEvent *event)
{
    if (m_sending) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape reaches a QDialog here without a close event, so the flag needs its own check.
void TicketDialog::reject()
{
    if (!m_sending)
        QDialog::reject();
}

} // namespace support
