#pragma once
// The leak topology: the OpenVPN server kit's two namespaces ("internet"
// with the servers and a public host 198.18.100.1, "client" whose default
// route goes via 198.18.0.1), plus what the leak tests measure with: a
// counter of packets from the client that reach the internet side outside
// the tunnel, sockets opened inside either namespace, the client's own
// resolv.conf (bind-mounted by `ip netns exec`), the real helper running in
// the client namespace and the client program (vorlen-leakagent).
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class LeakTopology
{
public:
    static constexpr const char *kGateway = "198.18.0.1";
    static constexpr const char *kClientAddr = "198.18.0.2";
    static constexpr const char *kPublicAddr = "198.18.100.1";
    static const QByteArray kResolvConf;   // the client's original resolv.conf

    LeakTopology();
    ~LeakTopology();

    // Builds the kit and everything above; false with *error when it fails.
    bool up(QString *error);
    void down();

    QString clientNs() const { return m_client; }
    QString internetNs() const { return m_internet; }
    QString stateDir() const { return m_dir.path() + QStringLiteral("/helper-state"); }
    QString resolvConfPath() const;
    QByteArray clientResolvConf() const;
    QString kitVariable(const QString &name) const;

    // Empties the client program's settings store.
    void clearSettings();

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

    // A command inside a namespace (no shell).
    int inClient(const QStringList &argv, QString *out = nullptr);
    int inInternet(const QStringList &argv, QString *out = nullptr);

    // An AF_INET socket of the given type made inside a namespace; -1 on failure.
    static int socketIn(const QString &ns, int type);

    // IPv4 packets from the client that arrived on the internet side, other
    // than the tunnel's own transport to the server.
    qint64 leakedPackets();
    void resetLeakCounter();

    // One UDP datagram from the client namespace (optionally from a fixed
    // source port); returns errno of sendto, 0 when it was sent.
    static int sendUdp(const QString &ns, const QString &to, quint16 port, quint16 fromPort = 0);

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
    bool m_up = false;
};
