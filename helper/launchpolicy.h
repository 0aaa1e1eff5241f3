#pragma once
// What a REQUEST_START_OPENVPN may start. The client's line names a program,
// a configuration and a loopback management port; only those three options
// are understood, the program is never taken from the line, and the
// configuration is checked before OpenVPN (running as root) may read it.
#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace helper {

struct LaunchLine
{
    QString configPath;
    quint16 managementPort = 0;
};

// Parses "\"<program>\" --config \"<path>\" --management 127.0.0.1 <port>
// --management-query-passwords" (options in any order, each once).
bool parseLaunchLine(const QString &line, LaunchLine *out, QString *error);

// Accepts a configuration only when every directive OpenVPN 2.6 would read
// from it (helper/configreader.h) is on the allow-list of client directives
// (helper/directiveallowlist.h) in a form and with arguments it allows.
// Otherwise *error is "line N: directive '<name>' is not allowed[: reason]",
// or "line N: ..." for text OpenVPN itself would refuse.
bool checkConfigText(const QByteArray &text, QString *error);

// Opens the configuration for a caller: an absolute path to a regular file,
// not a symlink, owned by callerUid, at most 1 MiB; then its text passes
// checkConfigText. On success *contents holds the bytes that were checked:
// OpenVPN is given exactly those, never the path, so the caller cannot
// change the file in between.
bool readCallerConfig(const QString &path, uid_t callerUid, QByteArray *contents, QString *error);

} // namespace helper
