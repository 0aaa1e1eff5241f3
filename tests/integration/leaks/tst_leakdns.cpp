// DNS leak protection against the client namespace's real resolv.conf: with
// the protection on, the resolver of the physical network (a counting
// responder on the gateway) sees no query; switching off, a new start after
// a crash of the program, and a restart of a crashed helper all bring the
// previous servers back exactly.
#include "leaktopology.h"
#include "support/testenv.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class TestLeakDns : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void protectionStopsQueriesAndOffBringsTheServersBack();
    void nextStartAfterACrashRestores();
    void restartedHelperRestoresByItself();

private:
    int queriesSeen();
    QString state();
    QStringList servers() const;

    LeakTopology net;
    int m_resolver = -1;
};

QString TestLeakDns::state()
{
    QString out;
    net.agent({"state"}, &out);
    return out.remove("done").trimmed().section('\n', 2);   // the oldDnsLeak line
}

QStringList TestLeakDns::servers() const
{
    QStringList result;
    for (const QByteArray &line : net.clientResolvConf().split('\n'))
        if (line.startsWith("nameserver "))
            result << QString::fromLatin1(line.mid(11));
    return result;
}

// Runs one lookup in the client namespace through its resolv.conf and
// answers every query that reaches the gateway's resolver with NXDOMAIN.
int TestLeakDns::queriesSeen()
{
    QProcess lookup;
    lookup.start("ip", {"netns", "exec", net.clientNs(), "getent", "ahostsv4", "probe.leak."});
    int seen = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        pollfd p {m_resolver, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            unsigned char buf[1500];
            sockaddr_in from {};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_resolver, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n >= 12) {
                ++seen;
                buf[2] |= 0x80;                  // a response
                buf[3] = (buf[3] & 0x70) | 0x03; // NXDOMAIN
                ::sendto(m_resolver, buf, size_t(n), 0, reinterpret_cast<sockaddr *>(&from), len);
            }
        }
        if (lookup.state() == QProcess::NotRunning || lookup.waitForFinished(0))
            break;
    }
    lookup.waitForFinished(5000);
    return seen;
}

void TestLeakDns::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    QString error;
    QVERIFY2(net.up(&error), qPrintable(error));
    QVERIFY2(net.startHelper(&error), qPrintable(error));
    m_resolver = LeakTopology::socketIn(net.internetNs(), SOCK_DGRAM);
    QVERIFY(m_resolver >= 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    ::inet_pton(AF_INET, LeakTopology::kGateway, &a.sin_addr);
    QCOMPARE(::bind(m_resolver, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Two more wired adapters and the tunnel's TAP adapter: the first are
    // protected like the kit's veth, the last never touched.
    QCOMPARE(net.inClient({"ip", "link", "add", "lan0", "type", "veth", "peer", "name", "lan1"}), 0);
    QCOMPARE(net.inClient({"ip", "tuntap", "add", "dev", "tap0", "mode", "tap"}), 0);
}

void TestLeakDns::init()
{
    net.clearSettings();
    QCOMPARE(net.clientResolvConf(), LeakTopology::kResolvConf);
    QVERIFY(!QFileInfo::exists(net.stateDir() + "/resolv.conf.backup"));
}

void TestLeakDns::cleanupTestCase()
{
    if (m_resolver >= 0)
        ::close(m_resolver);
    net.down();
}

void TestLeakDns::protectionStopsQueriesAndOffBringsTheServersBack()
{
    QVERIFY(queriesSeen() >= 1);   // the responder does see what leaves

    QCOMPARE(net.agent({"startup", "dns-on"}), 0);
    QCOMPARE(state(), QString("oldDnsLeak=lan0=198.18.0.1|lan1=198.18.0.1|vk-client=198.18.0.1"));
    QCOMPARE(servers(), (QStringList{"0.0.0.0", "0.0.0.0"}));
    QCOMPARE(queriesSeen(), 0);
    // A second switch-on from the same state changes nothing.
    QCOMPARE(net.agent({"dns-on"}), 0);
    QCOMPARE(state(), QString("oldDnsLeak=lan0=198.18.0.1|lan1=198.18.0.1|vk-client=198.18.0.1"));

    QCOMPARE(net.agent({"dns-off"}), 0);
    QCOMPARE(state(), QString("oldDnsLeak=<absent>"));
    QCOMPARE(net.clientResolvConf(), LeakTopology::kResolvConf);
    QVERIFY(!QFileInfo::exists(net.stateDir() + "/resolv.conf.backup"));
    QVERIFY(queriesSeen() >= 1);

    // The main window's clean-up (DnsLeaks destructor) does the same.
    QCOMPARE(net.agent({"dns-on", "quit"}), 0);
    QCOMPARE(state(), QString("oldDnsLeak=<absent>"));
    QCOMPARE(net.clientResolvConf(), LeakTopology::kResolvConf);
}

void TestLeakDns::nextStartAfterACrashRestores()
{
    QString error;
    auto held = net.startHeldAgent({"startup", "dns-on"}, &error);
    QVERIFY2(held, qPrintable(error));
    ::kill(pid_t(held->processId()), SIGKILL);
    QVERIFY(held->waitForFinished(5000));
    QCOMPARE(servers(), (QStringList{"0.0.0.0", "0.0.0.0"}));
    QCOMPARE(queriesSeen(), 0);

    QCOMPARE(net.agent({"startup"}), 0);
    QCOMPARE(state(), QString("oldDnsLeak=<absent>"));
    QCOMPARE(net.clientResolvConf(), LeakTopology::kResolvConf);
    QVERIFY(queriesSeen() >= 1);
}

void TestLeakDns::restartedHelperRestoresByItself()
{
    QCOMPARE(net.agent({"startup", "dns-on"}), 0);
    QCOMPARE(servers(), (QStringList{"0.0.0.0", "0.0.0.0"}));
    net.killHelper();
    QString error;
    QVERIFY2(net.startHelper(&error), qPrintable(error));
    QCOMPARE(net.clientResolvConf(), LeakTopology::kResolvConf);

    // The program's own recovery then finds nothing left to change.
    QCOMPARE(net.agent({"startup"}), 0);
    QCOMPARE(state(), QString("oldDnsLeak=<absent>"));
    QCOMPARE(net.clientResolvConf(), LeakTopology::kResolvConf);
    QVERIFY(queriesSeen() >= 1);
}

QTEST_GUILESS_MAIN(TestLeakDns)
#include "tst_leakdns.moc"
