// DNS leak protection against the client namespace's real resolv.conf: with
// the protection on, the resolver of the physical network (a counting
// responder on the gateway) sees no query; switching off, a new start after
// a crash of the program, and a restart of a crashed helper all bring the
// previous servers back exactly. Connected through the kit's server, names
// resolve through the resolver the server pushed, inside the tunnel.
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
    void namesResolveThroughTheTunnel_data();
    void namesResolveThroughTheTunnel();

private:
    int queriesSeen();
    QString state();
    QStringList servers() const;

    LeakTopology net;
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

// Runs one lookup in the client namespace through its resolv.conf; the
// queries that reached the physical network's resolver.
int TestLeakDns::queriesSeen()
{
    net.physicalResolver().resetCount();
    net.lookup("probe.leak.");
    return net.physicalResolver().queries();
}

void TestLeakDns::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    QString error;
    QVERIFY2(net.up(&error), qPrintable(error));
    QVERIFY2(net.startHelper(&error), qPrintable(error));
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

void TestLeakDns::namesResolveThroughTheTunnel_data()
{
    QTest::addColumn<bool>("protection");
    QTest::addColumn<QString>("end");   // how the run ends
    QTest::newRow("protection on, disconnect") << true << "disconnect";
    QTest::newRow("protection off, disconnect") << false << "disconnect";
    QTest::newRow("protection on, crash and next start") << true << "crash";
}

// The main window's order: the tunnel comes up, the physical adapters are
// protected, then the tunnel's link gets the servers its server pushed;
// at the end both are given back.
void TestLeakDns::namesResolveThroughTheTunnel()
{
    QFETCH(bool, protection);
    QFETCH(QString, end);
    QStringList steps{"startup", "connect"};
    if (protection)
        steps << "dns-on";
    steps << "tunnel-dns" << "wait";
    if (end == "disconnect")
        steps << "disconnect" << "dns-off" << "tunnel-dns-off" << "wait";
    auto program = net.startAgent(steps);
    QString seen;
    QVERIFY2(LeakTopology::waitForLine(*program, "waiting", 60000, &seen), qPrintable(seen));
    QVERIFY2(seen.contains(QString("tunnel-dns tun0 ") + LeakTopology::kTunnelResolver), qPrintable(seen));

    net.physicalResolver().resetCount();
    net.tunnelResolver().resetCount();
    QCOMPARE(net.lookup("probe.leak."), QString(LeakTopology::kTunnelAnswer));
    const int physical = net.physicalResolver().queries(), tunnel = net.tunnelResolver().queries();
    qInfo("connected: %d queries at the tunnel's resolver, %d at the physical one", tunnel, physical);
    QVERIFY(tunnel >= 1);
    QCOMPARE(physical, 0);

    if (end == "disconnect") {
        program->write("\n");
        seen.clear();
        QVERIFY2(LeakTopology::waitForLine(*program, "waiting", 30000, &seen), qPrintable(seen));
        QVERIFY(seen.contains("disconnected"));
        program->write("\n");
        QVERIFY(program->waitForFinished(10000));
    } else {
        ::kill(pid_t(program->processId()), SIGKILL);
        QVERIFY(program->waitForFinished(5000));
        // OpenVPN outlives the program; the next start gives the DNS back.
        QCOMPARE(net.agent({"startup"}), 0);
    }
    QCOMPARE(net.clientResolvConf(), LeakTopology::kResolvConf);
    QCOMPARE(state(), QString("oldDnsLeak=<absent>"));
    net.physicalResolver().resetCount();
    net.tunnelResolver().resetCount();
    QCOMPARE(net.lookup("probe.leak."), QString(LeakTopology::kPhysicalAnswer));
    qInfo("after the end: %d queries at the physical resolver, %d at the tunnel's",
          net.physicalResolver().queries(), net.tunnelResolver().queries());
    QCOMPARE(net.tunnelResolver().queries(), 0);
    for (pid_t pid : net.clientProcesses("openvpn"))
        ::kill(pid, SIGKILL);
    QTRY_VERIFY(net.clientProcesses("openvpn").isEmpty());
}

QTEST_GUILESS_MAIN(TestLeakDns)
#include "tst_leakdns.moc"
