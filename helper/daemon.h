#pragma once
// The helper service: decodes each request, checks what it asks for, and
// hands it to the part that carries it out. The socket (socketserver.h), the
// OpenVPN processes (openvpnprocesses.h) and the command lines
// (commandworker.h) each live in their own file.
#include <QString>
#include <QStringList>

namespace helper {

struct DaemonOptions
{
    QString socketPath = QStringLiteral("/run/vorlenvpn/VorlenOpenVPNService");
    QString group = QStringLiteral("vorlenvpn");
    QString openvpn = QStringLiteral("/usr/sbin/openvpn");
    // --polkit: the socket is open to every local user, and those outside the
    // group are served when polkit allows them (polkitauth.h).
    bool polkit = false;
    QString openvpnUser = QStringLiteral("vorlen-openvpn");
    int attachWithinSeconds = 20;
};

// Parses the command line; false with *error on an unknown or incomplete option.
bool parseDaemonOptions(const QStringList &args, DaemonOptions *options, QString *error);

class Daemon
{
public:
    explicit Daemon(const DaemonOptions &options);

    // Sets up the socket and serves until SIGTERM or SIGINT; then ends the
    // OpenVPN processes it started. Returns the process exit code.
    int run();

private:
    DaemonOptions m_options;
};

} // namespace helper
