// IPv6 on a dual-stack network while the tunnel (IPv4) is connecting or up:
// with "Disable IPv6" nothing leaves the physical link over IPv6, counted on
// the internet side; the kill switch cuts IPv6 as well after a drop; a
// disconnect, a restore and the next start after a crash give IPv6 back.
#include "leaktopology.h"
#include "support/testenv.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class TestLeakIPv6 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void blockedWhileConnectingAndConnected();
    void killSwitchCutsIPv6AfterADrop();
    void nextStartAfterACrashGivesIPv6Back();

private:
    int publicDatagrams(int waitMs);
    // One datagram to the public host over IPv6: whether it arrived.
    bool ipv6Reaches();
    void next(QProcess &agent, const char *marker = "waiting");

    LeakTopology net;
    int m_public = -1;
};

int TestLeakIPv6::publicDatagrams(int waitMs)
{
    return LeakTopology::drainDatagrams(m_public, waitMs);
}

bool TestLeakIPv6::ipv6Reaches()
{
    return LeakTopology::sendUdp6(net.clientNs(), LeakTopology::kPublicAddr6, 5000) == 0 && publicDatagrams(2000) == 1;
}

void TestLeakIPv6::next(QProcess &agent, const char *marker)
{
    QString seen;
    QVERIFY2(LeakTopology::waitForLine(agent, QString::fromLatin1(marker), 60000, &seen), qPrintable(seen));
}

void TestLeakIPv6::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    QString error;
    QVERIFY2(net.up(&error), qPrintable(error));
    QVERIFY2(net.startHelper(&error), qPrintable(error));
    m_public = LeakTopology::udpListener(net.internetNs(), LeakTopology::kPublicAddr6, 5000);
    QVERIFY(m_public >= 0);
}

void TestLeakIPv6::init()
{
    net.clearSettings();
    // The network works over IPv6, and the counter sees what leaves.
    net.resetLeakCounter();
    QVERIFY(ipv6Reaches());
    QVERIFY(net.leakedPackets6() >= 1);
}

void TestLeakIPv6::cleanupTestCase()
{
    if (m_public >= 0)
        ::close(m_public);
    net.down();
}

void TestLeakIPv6::blockedWhileConnectingAndConnected()
{
    // The main window: the block at the connect, off at the disconnect.
    auto program = net.startAgent({"startup", "ipv6-on", "wait", "connect", "wait", "disconnect", "ipv6-off", "wait"});
    next(*program);
    net.resetLeakCounter();
    program->write("\n");
    next(*program);   // connected
    QCOMPARE(LeakTopology::sendUdp6(net.clientNs(), LeakTopology::kPublicAddr6, 5000), EPERM);
    QCOMPARE(publicDatagrams(1000), 0);
    // IPv4 goes through the tunnel meanwhile.
    QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 5000), 0);
    const qint64 leaked6 = net.leakedPackets6(), leaked4 = net.leakedPackets();
    qInfo("connecting and connected: %lld IPv6 and %lld IPv4 packets outside the tunnel", leaked6, leaked4);
    QCOMPARE(leaked6, qint64(0));
    QCOMPARE(leaked4, qint64(0));

    program->write("\n");
    next(*program);   // disconnected, block off
    net.resetLeakCounter();
    QVERIFY(ipv6Reaches());
    qInfo("after the disconnect: %lld IPv6 packets on the physical link", net.leakedPackets6());
    QVERIFY(net.leakedPackets6() >= 1);
    program->write("\n");
    QVERIFY(program->waitForFinished(10000));
}

void TestLeakIPv6::killSwitchCutsIPv6AfterADrop()
{
    // The main window's drop with the kill switch: cut, then the
    // protection's own block goes; the restore-internet dialog's "restore".
    auto program = net.startAgent({"startup", "save-gateways", "ipv6-on", "connect", "await-drop", "activate",
                                   "ipv6-off", "wait", "restore", "state", "wait"});
    next(*program, "connected");
    const QList<pid_t> openvpn = net.clientProcesses("openvpn");
    QCOMPARE(openvpn.size(), 1);
    QCOMPARE(::kill(openvpn.first(), SIGKILL), 0);
    next(*program);
    net.resetLeakCounter();
    QCOMPARE(LeakTopology::sendUdp6(net.clientNs(), LeakTopology::kPublicAddr6, 5000), EPERM);
    QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 5000), ENETUNREACH);
    QCOMPARE(publicDatagrams(1000), 0);
    const qint64 leaked6 = net.leakedPackets6(), leaked4 = net.leakedPackets();
    qInfo("cut off after the drop: %lld IPv6 and %lld IPv4 packets outside the tunnel", leaked6, leaked4);
    QCOMPARE(leaked6, qint64(0));
    QCOMPARE(leaked4, qint64(0));

    program->write("\n");
    QString seen;
    QVERIFY2(LeakTopology::waitForLine(*program, "waiting", 30000, &seen), qPrintable(seen));
    QVERIFY2(seen.contains("killSwitchActive=0"), qPrintable(seen));
    net.resetLeakCounter();
    QVERIFY(ipv6Reaches());
    qInfo("after the restore: %lld IPv6 packets on the physical link", net.leakedPackets6());
    program->write("\n");
    QVERIFY(program->waitForFinished(10000));
}

void TestLeakIPv6::nextStartAfterACrashGivesIPv6Back()
{
    QString error;
    auto held = net.startHeldAgent({"startup", "ipv6-on"}, &error);
    QVERIFY2(held, qPrintable(error));
    ::kill(pid_t(held->processId()), SIGKILL);
    QVERIFY(held->waitForFinished(5000));
    QCOMPARE(LeakTopology::sendUdp6(net.clientNs(), LeakTopology::kPublicAddr6, 5000), EPERM);
    QCOMPARE(net.agent({"startup"}), 0);
    QVERIFY(ipv6Reaches());
}

QTEST_GUILESS_MAIN(TestLeakIPv6)
#include "tst_leakipv6.moc"
