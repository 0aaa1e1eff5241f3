#pragma once
// The OpenVPN processes the helper starts: starting one for a caller,
// reaping it, its limits, and ending them all when the helper stops.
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
    QByteArray config;        // the checked bytes; OpenVPN reads them from fd 3
    quint16 managementPort = 0;
    QString configName;       // for the log only
};

class OpenVPNProcesses
{
public:
    // How long OpenVPN gets to exit on SIGTERM before SIGKILL.
    static constexpr int kGraceMs = 5000;

    explicit OpenVPNProcesses(const QString &program);
    ~OpenVPNProcesses();
    OpenVPNProcesses(const OpenVPNProcesses &) = delete;
    OpenVPNProcesses &operator=(const OpenVPNProcesses &) = delete;

    // Starts OpenVPN for the caller; false with *error when it did not start.
    bool start(const OpenVPNLaunch &launch, QString *error);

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
        qint64 killAt = 0;   // after a SIGTERM: when SIGKILL follows (0: none sent)
    };
    void reap(int pidfd);
    void terminate(Child *child);

    QString m_program;
    QHash<int, Child> m_children;   // by pidfd
};

} // namespace helper
