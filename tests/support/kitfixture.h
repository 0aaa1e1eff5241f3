#pragma once
// The OpenVPN server kit (tests/fixtures/kit) seen from a test: builds it,
// moves the calling thread into the kit's client namespace, runs the real
// helper daemon there, and removes everything again.
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class KitFixture
{
public:
    KitFixture();
    ~KitFixture();   // down()

    // kit.sh up with id "vk<pid>", then setns() into the client namespace.
    // Call from initTestCase before any QThread starts: threads and child
    // processes started later by this thread inherit the namespace.
    bool up(QString *error);
    // Leaves the client namespace, stops the helper, kit.sh down.
    void down();

    // vorlen-helper --socket <tmp>/helper.sock --group root inside the client
    // namespace, then extraArgs (a later option wins), with a resolv.conf
    // (<tmp>/resolv.conf) and a state folder of its own; sets
    // VORLENVPN_HELPER_SOCKET. Returns once it listens.
    bool startHelper(QString *error, const QStringList &extraArgs = {});
    void stopHelper();
    // Runs the helper through this command from then on (e.g. setpriv with
    // the capabilities of the systemd unit); empty: directly.
    void setHelperWrapper(const QStringList &wrapper) { m_wrapper = wrapper; }
    QString helperSocket() const { return m_socket; }
    QString helperOutput();   // what the helper logged so far

    // A kit variable without its VORLEN_KIT_ prefix, e.g. "UDP_CONFIG".
    QString value(const QString &name) const { return m_env.value(name); }
    QString udpConfig() const { return value(QStringLiteral("UDP_CONFIG")); }
    QString tcpConfig() const { return value(QStringLiteral("TCP_CONFIG")); }
    QString state() const { return value(QStringLiteral("STATE")); }

    // Pids of the processes in the client namespace whose command name is
    // comm (e.g. "openvpn").
    QList<qint64> clientProcesses(const QString &comm) const;
    // Names of the network links in the current (client) namespace.
    QStringList links() const;
    // kit.sh with arguments (e.g. "start", "udp"); its exit code.
    int kit(const QStringList &args, QString *out = nullptr) const;
    QString kitId() const { return m_id; }
    QString tempPath() const { return m_tmp.path(); }

private:
    QString m_id;
    QString m_script;
    QHash<QString, QString> m_env;
    int m_originalNs = -1;
    bool m_inClient = false;
    QTemporaryDir m_tmp;
    QString m_socket;
    QProcess *m_helper = nullptr;
    QStringList m_wrapper;
    QByteArray m_helperLog;
};
