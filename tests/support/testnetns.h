#pragma once
// Throwaway network namespaces for the ICMP tests: named with the pid,
// removed on destruction, and those of an earlier run that died are removed
// before a new one is made. Nothing here touches the host's own network.
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

class TestNetns
{
public:
    explicit TestNetns(const QString &tag)
        : m_name(QStringLiteral("vorlen-%1-%2-%3").arg(tag).arg(::getpid()).arg(++counter()))
    {
        removeStale(tag);
        m_ok = ip({"netns", "add", m_name}) && ip({"-n", m_name, "link", "set", "lo", "up"});
    }
    ~TestNetns()
    {
        ip({"netns", "delete", m_name});
    }
    TestNetns(const TestNetns &) = delete;
    TestNetns &operator=(const TestNetns &) = delete;

    bool ok() const { return m_ok; }
    QString name() const { return m_name; }

    bool ip(const QStringList &args) const { return testenv::run(QStringLiteral("ip"), args) == 0; }
    bool exec(const QStringList &argv) const
    {
        return testenv::run(QStringLiteral("ip"), QStringList{"netns", "exec", m_name} + argv) == 0;
    }
    // "1 0" admits no group (datagram ICMP sockets refused), "0 2147483647" every group.
    bool setPingGroupRange(const QString &range) const
    {
        return exec({"sysctl", "-q", "-w", QStringLiteral("net.ipv4.ping_group_range=%1").arg(range)});
    }

    // A routed address whose frames nobody takes: 10.77.0.0/24 leaves by a
    // veth end with a fixed neighbour entry, and the peer end drops frames
    // that are not addressed to it. An echo to it is sent and never answered.
    static constexpr const char *SILENT_PEER = "10.77.0.2";
    bool addSilentPeer() const
    {
        const QString n = m_name;
        return ip({"-n", n, "link", "add", "vsilent0", "type", "veth", "peer", "name", "vsilent1"})
               && ip({"-n", n, "addr", "add", "10.77.0.1/24", "dev", "vsilent0"})
               && ip({"-n", n, "link", "set", "vsilent0", "up"}) && ip({"-n", n, "link", "set", "vsilent1", "up"})
               && ip({"-n", n, "neigh", "replace", SILENT_PEER, "lladdr", "02:00:00:00:77:02", "dev", "vsilent0"});
    }

private:
    static int &counter()
    {
        static int n = 0;
        return n;
    }
    void removeStale(const QString &tag) const
    {
        const QString prefix = QStringLiteral("vorlen-%1-").arg(tag);
        for (const QString &entry : QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System)) {
            if (!entry.startsWith(prefix))
                continue;
            const QString pid = entry.mid(prefix.size()).section(QLatin1Char('-'), 0, 0);
            if (pid.toInt() > 0 && pid.toInt() != ::getpid() && !QFile::exists(QStringLiteral("/proc/") + pid))
                ip({"netns", "delete", entry});
        }
    }

    QString m_name;
    bool m_ok = false;
};

// Moves the calling thread into a namespace for its lifetime. Sockets made
// meanwhile stay in that namespace after the thread has returned.
class InNetns
{
public:
    explicit InNetns(const QString &name)
    {
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + name).constData(), O_RDONLY | O_CLOEXEC);
        m_ok = m_home >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~InNetns()
    {
        if (m_ok)
            ::setns(m_home, CLONE_NEWNET);
        if (m_home >= 0)
            ::close(m_home);
    }
    bool ok() const { return m_ok; }

private:
    int m_home = -1;
    bool m_ok = false;
};
