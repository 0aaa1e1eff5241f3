#pragma once
// One line of the connection log as the user reads it: local time first,
// OpenVPN's state changes in words, and never the account name.
#include <QDateTime>
#include <QString>

namespace connectionlog {

// raw: a line of Connection::log (">LOG:<unix time>,<flags>,<text>" from
// OpenVPN, or the program's own text). now stamps lines that carry no time.
QString readable(const QString &raw, const QString &username, const QDateTime &now = QDateTime::currentDateTime());

// The words for an OpenVPN state name ("CONNECTED" -> "connected").
QString stateWords(const QString &state);

} // namespace connectionlog
