#pragma once
// Decoding one request record as it came off the socket.
#include "servicerecords.h"

#include <QByteArray>
#include <QString>

namespace helper {

struct Request
{
    servicerecords::RequestKind kind = servicerecords::REQUEST_EXECUTE;
    QString commandLine;
};

// False with *error set for a record of the wrong size, an unknown kind, a
// command line without its terminator, or text that is not valid UTF-16.
bool decodeRequest(const QByteArray &record, Request *request, QString *error);

} // namespace helper
