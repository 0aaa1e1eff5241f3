#pragma once
#include "support/ticketrequest.h"

#include <QDialog>

namespace support {

// What the support and feedback dialogs share: the send step disables the
// dialog while the request runs, reports the outcome in a message box and
// accepts the dialog only on success; closing is refused during a send.
class TicketDialog : public QDialog
{
    Q_OBJECT
public:
    using QDialog::QDialog;

protected:
    void send(const Ticket &ticket, bool logBody, const QString &successText);
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    bool m_sending = false;
};

} // namespace support
