#pragma once
// The helper service: one Unix stream socket, one request and one reply per
// connection, callers checked by their peer credentials on every request.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <sys/types.h>

namespace helper {

struct DaemonOptions
{
    QString socketPath = QStringLiteral("/run/vorlenvpn/VorlenOpenVPNService");
    QString group = QStringLiteral("vorlenvpn");
    QString openvpn = QStringLiteral("/usr/sbin/openvpn");
};

// Parses the command line; false with *error on an unknown or incomplete option.
bool parseDaemonOptions(const QStringList &args, DaemonOptions *options, QString *error);

class Daemon
{
public:
    explicit Daemon(const DaemonOptions &options);
    ~Daemon();

    // Sets up the socket and serves until SIGTERM or SIGINT; then ends the
    // OpenVPN processes it started. Returns the process exit code.
    int run();

private:
    bool listen();
    void serveOne(int fd);
    bool callerAllowed(int fd, uid_t *uid, pid_t *pid);
    bool startOpenVPN(const QString &line, uid_t caller);
    void reapChildren();
    void endChildren();

    DaemonOptions m_options;
    gid_t m_gid = 0;
    int m_listenFd = -1;
    int m_signalFd = -1;
    QSet<pid_t> m_children;
};

} // namespace helper
