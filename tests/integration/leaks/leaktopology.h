#pragma once
// The leak topology: the OpenVPN server kit's two namespaces ("internet"
// with the servers and a public host 198.18.100.1 / fd00:100::1, "client"
// whose default routes go via 198.18.0.1 and fd00:18::1), plus what the leak
// tests measure with: counters of IPv4 and of IPv6 packets from the client
// that reach the internet side outside the tunnel, sockets opened inside
// either namespace, counting resolvers (the physical network's on the
// gateway, the tunnel's on the server's tunnel address), the client's own
// resolv.conf (bind-mounted by `ip netns exec`), the real helper running in
// the client namespace and the client program (vorlen-leakagent).
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>
#include <atomic>
#include <sys/socket.h>
#include <sys/types.h>
#include <memory>

// A DNS responder on UDP port 53 of the given addresses inside a namespace:
// it counts every query and answers each A query with `answer` (others get
// an empty answer), so a lookup shows which resolver it reached.
class DnsResponder : public QThread
{
public:
    DnsResponder(const QString &ns, const QStringList &addresses, const QString &answer);
    ~DnsResponder() override;
    bool listening() const { return m_listening; }
    int queries() const { return m_queries.load(); }
    void resetCount() { m_queries = 0; }

protected:
    void run() override;

private:
    QVector<int> m_fds;
    quint32 m_answer = 0;   // network order
    bool m_listening = false;
    std::atomic<int> m_queries{0};
    std::atomic<bool> m_stop{false};
};

class LeakTopology
{
public:
    static constexpr const char *kGateway = "198.18.0.1";
    static constexpr const char *kClientAddr = "198.18.0.2";
    static constexpr const char *kPublicAddr = "198.18.100.1";
    static constexpr const char *kGateway6 = "fd00:18::1";
    static constexpr const char *kPublicAddr6 = "fd00:100::1";
    static constexpr const char *kTunnelResolver = "198.19.0.1";   // pushed by the UDP server
    // What each resolver answers for any name.
    static constexpr const char *kPhysicalAnswer = "198.18.100.54";
    static constexpr const char *kTunnelAnswer = "198.18.100.53";
    static const QByteArray kResolvConf;   // the client's original resolv.conf

    LeakTopology();
    ~LeakTopology();

    // Builds the kit and everything above; false with *error when it fails.
    bool up(QString *error);
    void down();

    QString clientNs() const { return m_client; }
    QString internetNs() const { return m_internet; }
    QString stateDir() const { return m_dir.path() + QStringLiteral("/helper-state"); }
    QString dir() const { return m_dir.path(); }   // removed with the topology
    QString resolvConfPath() const;
    QByteArray clientResolvConf() const;
    QString kitVariable(const QString &name) const;

    // Empties the client program's settings store.
    void clearSettings();
    // An environment variable for every later agent run (empty value: none).
    void setAgentVariable(const QString &name, const QString &value) { m_agentVariables.insert(name, value); }

    bool startHelper(QString *error);
    QString helperSocket() const { return m_dir.path() + QStringLiteral("/helper.sock"); }
    void killHelper();   // SIGKILL: a crash of the helper

    // The client program inside the client namespace, run to its end.
    int agent(const QStringList &steps, QString *out = nullptr);
    // The same, left running after it printed "holding" (for a SIGKILL).
    std::unique_ptr<QProcess> startHeldAgent(const QStringList &steps, QString *error);
    // The agent started with these steps, not waited for.
    std::unique_ptr<QProcess> startAgent(const QStringList &steps);
    // Reads the agent's output until a line equal to marker; false when it
    // ended or the time ran out first (*seen holds what it printed).
    static bool waitForLine(QProcess &agent, const QString &marker, int ms, QString *seen);

    // Pids of the client namespace's processes named comm (e.g. "openvpn").
    QList<pid_t> clientProcesses(const QString &comm);

    // A command inside a namespace (no shell).
    int inClient(const QStringList &argv, QString *out = nullptr);
    int inInternet(const QStringList &argv, QString *out = nullptr);

    // An AF_INET (or AF_INET6) socket of the given type made inside a
    // namespace; -1 on failure.
    static int socketIn(const QString &ns, int type, int family = AF_INET);
    // A UDP socket inside ns bound to address:port (IPv4 or IPv6 by the
    // address's form); -1 on failure.
    static int udpListener(const QString &ns, const QString &address, quint16 port);
    // Reads every datagram waiting on fd, waiting up to waitMs for the
    // first; how many there were.
    static int drainDatagrams(int fd, int waitMs);

    // The physical network's resolver (198.18.0.1 and fd00:18::1) and the
    // tunnel's (198.19.0.1); started by up().
    DnsResponder &physicalResolver() { return *m_physicalResolver; }
    DnsResponder &tunnelResolver() { return *m_tunnelResolver; }
    // One lookup in the client namespace through its resolver configuration:
    // the IPv4 address it gave, or empty.
    QString lookup(const QString &name);

    // IPv4 packets from the client that arrived on the internet side, other
    // than the tunnel's own transport to the server.
    qint64 leakedPackets();
    // IPv6 packets of any kind (neighbour discovery too) from the client
    // that arrived on the internet side.
    qint64 leakedPackets6();
    void resetLeakCounter();

    // One UDP datagram from the client namespace (optionally from a fixed
    // source port); returns errno of sendto, 0 when it was sent.
    static int sendUdp(const QString &ns, const QString &to, quint16 port, quint16 fromPort = 0);
    // The same over IPv6.
    static int sendUdp6(const QString &ns, const QString &to, quint16 port);

    // A TCP connect from the namespace, waited for up to a second; returns
    // errno of the attempt (0 when connected or still pending).
    static int connectTcp(const QString &ns, const QString &to, quint16 port);

private:
    QProcessEnvironment agentEnvironment() const;
    void removeStale();

    QTemporaryDir m_dir;
    QString m_id, m_client, m_internet;
    QStringList m_kitEnv;
    std::unique_ptr<QProcess> m_helper;
    std::unique_ptr<DnsResponder> m_physicalResolver, m_tunnelResolver;
    QHash<QString, QString> m_agentVariables;
    bool m_up = false;
};
