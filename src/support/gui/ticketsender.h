#pragma once
#include "support/ticketrequest.h"

class QDialog;

namespace support {

// The send step both dialogs share: disables the dialog while the request
// runs, reports the outcome in a message box, and accepts the dialog only
// on success. Closing the dialog is refused while a send is under way.
void sendFromDialog(QDialog *dialog, const Ticket &ticket, bool logBody, const QString &successText);

} // namespace support
