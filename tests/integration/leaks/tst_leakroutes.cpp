// Kill switch against the kernel's real default routes in the client
// namespace: what it records, that nothing leaves once it cut the internet,
// and that restore() and a new start after a crash give the routes back.
#include "connection/helperservice.h"
#include "leaktopology.h"
#include "support/testenv.h"

#include <QtTest>
#include <cerrno>
#include <csignal>
#include <unistd.h>

class TestLeakRoutes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void cutOffStopsEverythingAndRestoreBringsItBack();
    void crashWhileCutOffIsRepairedByTheNextStart();
    void quitGivesTheInternetBack();
    void routePrintRowsFollowTheKernel();
    void onLinkDefaultRouteCutAndGivenBack();
    void restoreThatBringsNoRouteSaysSo();
    void helperAnswersLikeTheTools_data();
    void helperAnswersLikeTheTools();

private:
    QString defaultRoutes();
    QString state();
    LeakTopology net;
};

QString TestLeakRoutes::defaultRoutes()
{
    QString out;
    net.inClient({"ip", "-4", "route", "show", "default"}, &out);
    return out.trimmed();
}

QString TestLeakRoutes::state()
{
    QString out;
    net.agent({"state"}, &out);
    return out.remove("done").trimmed();
}

void TestLeakRoutes::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    QString error;
    QVERIFY2(net.up(&error), qPrintable(error));
    QVERIFY2(net.startHelper(&error), qPrintable(error));
}

void TestLeakRoutes::init()
{
    // Every case starts from the kit's one default route and an empty store.
    while (net.inClient({"ip", "-4", "route", "del", "default"}) == 0) {
    }
    QCOMPARE(net.inClient({"ip", "-4", "route", "add", "default", "via", LeakTopology::kGateway}), 0);
    net.clearSettings();
}

void TestLeakRoutes::cleanupTestCase()
{
    net.down();
}

void TestLeakRoutes::cutOffStopsEverythingAndRestoreBringsItBack()
{
    net.resetLeakCounter();
    QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 5000), 0);
    QTRY_COMPARE(net.leakedPackets(), qint64(1));   // the counter sees what leaves

    QCOMPARE(net.agent({"startup", "save-gateways", "activate"}), 0);
    QCOMPARE(state(), QString("killSwitchActive=1\nsavedGateway=198.18.0.1 198.18.0.2\noldDnsLeak=<absent>"));
    QCOMPARE(defaultRoutes(), QString());
    net.resetLeakCounter();
    QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 5000), ENETUNREACH);
    QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 53), ENETUNREACH);
    QCOMPARE(LeakTopology::connectTcp(net.clientNs(), LeakTopology::kPublicAddr, 443), ENETUNREACH);
    QTest::qWait(200);
    QCOMPARE(net.leakedPackets(), qint64(0));

    QCOMPARE(net.agent({"restore"}), 0);
    QCOMPARE(state(), QString("killSwitchActive=0\nsavedGateway=\noldDnsLeak=<absent>"));
    QCOMPARE(defaultRoutes(), QString("default via 198.18.0.1 dev vk-client"));
    QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 5000), 0);
    QTRY_COMPARE(net.leakedPackets(), qint64(1));
}

void TestLeakRoutes::crashWhileCutOffIsRepairedByTheNextStart()
{
    // Two default routes: both are recorded, both deleted.
    QCOMPARE(net.inClient({"ip", "-4", "route", "append", "default", "via", LeakTopology::kGateway, "metric", "100"}), 0);
    QString error;
    auto held = net.startHeldAgent({"startup", "save-gateways", "activate"}, &error);
    QVERIFY2(held, qPrintable(error));
    ::kill(pid_t(held->processId()), SIGKILL);
    QVERIFY(held->waitForFinished(5000));
    QCOMPARE(held->exitStatus(), QProcess::CrashExit);
    QCOMPARE(defaultRoutes(), QString());
    QCOMPARE(state(), QString("killSwitchActive=1\nsavedGateway=198.18.0.1 198.18.0.2|198.18.0.1 198.18.0.2\noldDnsLeak=<absent>"));

    QCOMPARE(net.agent({"startup"}), 0);
    QCOMPARE(state(), QString("killSwitchActive=0\nsavedGateway=\noldDnsLeak=<absent>"));
    QCOMPARE(defaultRoutes(), QString("default via 198.18.0.1 dev vk-client"));
}

// The main window's clean-up deletes the kill switch, whose destructor
// restores what it cut.
void TestLeakRoutes::quitGivesTheInternetBack()
{
    QCOMPARE(net.agent({"startup", "save-gateways", "activate", "quit"}), 0);
    QCOMPARE(state(), QString("killSwitchActive=0\nsavedGateway=\noldDnsLeak=<absent>"));
    QCOMPARE(defaultRoutes(), QString("default via 198.18.0.1 dev vk-client"));
}

void TestLeakRoutes::routePrintRowsFollowTheKernel()
{
    QCOMPARE(net.inClient({"ip", "-4", "route", "append", "default", "via", LeakTopology::kGateway, "metric", "250"}), 0);
    // An on-link default route has no gateway to give back.
    QCOMPARE(net.inClient({"ip", "-4", "route", "append", "default", "dev", "vk-client", "metric", "300"}), 0);
    QString out;
    QCOMPARE(net.agent({"print-routes"}, &out), 0);
    QStringList rows;
    for (const QString &line : out.split('\n'))
        if (line.trimmed().startsWith("0.0.0.0"))
            rows << line.simplified();
    QCOMPARE(rows, (QStringList{"0.0.0.0 0.0.0.0 198.18.0.1 198.18.0.2 0", "0.0.0.0 0.0.0.0 198.18.0.1 198.18.0.2 250",
                                "0.0.0.0 0.0.0.0 On-link 198.18.0.2 300"}));
    net.inClient({"ip", "-4", "route", "del", "default", "dev", "vk-client", "metric", "300"});
    net.inClient({"ip", "-4", "route", "del", "default", "via", LeakTopology::kGateway, "metric", "250"});
}

// PPP, LTE or "default dev X": a default route without a gateway is
// recorded with its interface and comes back on it.
void TestLeakRoutes::onLinkDefaultRouteCutAndGivenBack()
{
    QCOMPARE(net.inClient({"ip", "-4", "route", "replace", "default", "dev", "vk-client"}), 0);
    QCOMPARE(defaultRoutes(), QString("default dev vk-client scope link"));
    QCOMPARE(net.agent({"startup", "save-gateways", "activate"}), 0);
    QCOMPARE(state(), QString("killSwitchActive=1\nsavedGateway=On-link 198.18.0.2\noldDnsLeak=<absent>"));
    QCOMPARE(defaultRoutes(), QString());
    net.resetLeakCounter();
    QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 5000), ENETUNREACH);
    QTest::qWait(200);
    const qint64 cut = net.leakedPackets();

    QString out;
    QCOMPARE(net.agent({"restore", "state"}, &out), 0);
    QVERIFY2(!out.contains("restore failed"), qPrintable(out));
    QVERIFY2(out.contains("killSwitchActive=0\nsavedGateway=\n"), qPrintable(out));
    QCOMPARE(defaultRoutes(), QString("default dev vk-client scope link"));
    QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 5000), 0);
    QTRY_COMPARE(net.leakedPackets(), qint64(1));
    qInfo("on-link default route: %lld packets left while cut off, %lld after it came back", cut, net.leakedPackets());
    QCOMPARE(cut, qint64(0));
}

// A recorded gateway that no link holds any more: nothing comes back, the
// record stays for the next try, and the program says so.
void TestLeakRoutes::restoreThatBringsNoRouteSaysSo()
{
    QCOMPARE(net.agent({"startup", "save-gateways", "activate"}), 0);
    QCOMPARE(net.inClient({"ip", "addr", "del", "198.18.0.2/24", "dev", "vk-client"}), 0);
    QString out;
    QCOMPARE(net.agent({"restore", "state"}, &out), 0);
    QCOMPARE(net.inClient({"ip", "addr", "add", "198.18.0.2/24", "dev", "vk-client"}), 0);
    QVERIFY2(out.contains("restore failed\n"), qPrintable(out));
    QVERIFY2(out.contains("killSwitchActive=1\nsavedGateway=198.18.0.1 198.18.0.2\n"), qPrintable(out));
    QCOMPARE(defaultRoutes(), QString());

    // With the link back, the next start repairs it.
    QCOMPARE(net.agent({"startup", "state"}, &out), 0);
    QVERIFY2(!out.contains("restore failed"), qPrintable(out));
    QCOMPARE(defaultRoutes(), QString("default via 198.18.0.1 dev vk-client"));
}

void TestLeakRoutes::helperAnswersLikeTheTools_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("executed");
    QTest::addColumn<int>("exitCode");   // of the last line
    const QString del = "route DELETE 0.0.0.0", add = "route ADD 0.0.0.0 mask 0.0.0.0 ";
    QTest::newRow("delete") << QStringList{del} << true << 0;
    QTest::newRow("delete with nothing left") << QStringList{del, del} << true << 1;
    QTest::newRow("add back") << QStringList{del, add + "198.18.0.1"} << true << 0;
    QTest::newRow("add what is there") << QStringList{add + "198.18.0.1"} << true << 2;
    QTest::newRow("gateway off every link") << QStringList{add + "10.99.0.1"} << true << 2;
    QTest::newRow("on the link of its own address") << QStringList{del, add + "198.18.0.2"} << true << 0;
    QTest::newRow("loopback") << QStringList{del, add + "127.0.0.1"} << true << 2;
    QTest::newRow("the subnet's broadcast address") << QStringList{del, add + "198.18.0.255"} << true << 2;
    QTest::newRow("delete a rule that is not there")
        << QStringList{"netsh advfirewall firewall delete rule name=\"Nothing\" dir=in protocol=TCP localport=1"} << true << 1;
    // A refusal answers with its code.
    const int notAllowed = servicerecords::REFUSED_NOT_ALLOWED;
    QTest::newRow("outside the grammar") << QStringList{"route print 0*"} << false << notAllowed;
    QTest::newRow("metacharacters") << QStringList{add + "198.18.0.1;ip link del vk-client"} << false << notAllowed;
}

// The real helper in the client namespace, reached through the client's
// own service calls: exit codes as the tools give them, refusals unrun.
void TestLeakRoutes::helperAnswersLikeTheTools()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, executed);
    QFETCH(int, exitCode);
    qputenv("VORLENVPN_HELPER_SOCKET", net.helperSocket().toLocal8Bit());
    bool ran = false;
    int code = 0;
    for (const QString &line : lines) {
        code = 0;
        ran = HelperService().executeCommand(line, code);
    }
    QCOMPARE(ran, executed);
    QCOMPARE(code, exitCode);
    QCOMPARE(net.inClient({"ip", "link", "show", "vk-client"}), 0);
}

QTEST_GUILESS_MAIN(TestLeakRoutes)
#include "tst_leakroutes.moc"
