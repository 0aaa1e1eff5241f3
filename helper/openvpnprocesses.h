#pragma once
// The OpenVPN processes the helper starts: starting one for a caller, as a
// user of its own with nothing but CAP_NET_ADMIN; reaping it; its limits
// (one per caller, a management client within a bound, a cap on all of
// them and on what each may use); and ending them all when the helper stops.
#include "log.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <poll.h>
#include <sys/types.h>

namespace helper {

struct OpenVPNLaunch
{
    uid_t caller = 0;
    gid_t callerGid = 0;
    QByteArray config;        // the checked bytes; OpenVPN reads them from fd 3
    quint16 managementPort = 0;
    QString configName;       // for the log only
    QString folder;           // the caller's folder (callerfolder.h)
    int folderFd = -1;        // an open descriptor of it; duplicated, not taken
    int reportFd = -1;        // OpenVPN's output goes here; duplicated, not taken
};

struct OpenVPNLimits
{
    QString user = QStringLiteral("vorlen-openvpn");   // OpenVPN runs as this user
    int attachWithinMs = 20000;   // a management client must have connected by then
    int maxProcesses = 16;        // in all, including those still ending
};

class OpenVPNProcesses
{
public:
    // How long OpenVPN gets to exit on SIGTERM before SIGKILL.
    static constexpr int kGraceMs = 5000;

    // What becomes of each caller's OpenVPN is logged through log, per uid.
    OpenVPNProcesses(const QString &program, const OpenVPNLimits &limits, LogLimiter *log);
    ~OpenVPNProcesses();
    OpenVPNProcesses(const OpenVPNProcesses &) = delete;
    OpenVPNProcesses &operator=(const OpenVPNProcesses &) = delete;

    // The OpenVPN user's uid and gid; false with *error when it is missing
    // or is root.
    bool openvpnUser(uid_t *uid, gid_t *gid, QString *error) const;

    // Starts OpenVPN for the caller, ending the caller's previous one; false
    // with *error when it did not start (*busy: because of the cap).
    bool start(const OpenVPNLaunch &launch, QString *error, bool *busy);

    void addPollFds(QVector<pollfd> *fds) const;
    int timeoutMs() const;
    // Reaps the processes that ended and enforces the deadlines.
    void process(const QVector<pollfd> &fds);

    // SIGTERM to every process, SIGKILL to those still there after kGraceMs.
    void endAll();
    int count() const { return m_children.size(); }

private:
    struct Child
    {
        pid_t pid = -1;
        uid_t caller = 0;
        gid_t callerGid = 0;
        uid_t runUid = 0;      // the OpenVPN user it runs as
        QString socketName;    // in the caller's folder
        QString socketPath;
        int folderFd = -1;
        int reportFd = -1;
        qint64 attachBy = 0;   // 0 once a management client was seen
        qint64 killAt = 0;     // after a SIGTERM: when SIGKILL follows (0: none sent)
    };
    void reap(int pidfd);
    void logFor(uid_t caller, const QString &line);
    void terminate(Child *child, const QString &why);

    QString m_program;
    OpenVPNLimits m_limits;
    LogLimiter *m_log;
    QHash<int, Child> m_children;   // by pidfd
};

} // namespace helper
