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

// Refuses configurations that would make root OpenVPN run or load code,
// write files, or read a file named by the caller into what it sends to the
// server. Reads the text the way OpenVPN's option parser does (quotes,
// backslashes, comments, a leading "--", inline <tag> blocks, <connection>
// blocks, 256-byte line reads).
bool checkConfigText(const QByteArray &text, QString *error);

// Opens the configuration for a caller: an absolute path to a regular file,
// not a symlink, owned by callerUid, at most 1 MiB; then its text passes
// checkConfigText. On success *contents holds the bytes that were checked:
// OpenVPN is given exactly those, never the path, so the caller cannot
// change the file in between.
bool readCallerConfig(const QString &path, uid_t callerUid, QByteArray *contents, QString *error);

} // namespace helper
