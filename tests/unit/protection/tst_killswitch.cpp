/*
 * Drives KillSwitch with a FakeSystem, which supplies the route table text and an exit code and
 * collects the commands issued, and with the settings keys "killSwitchActive" and "savedGateway".
 * The tests follow the life of a cut-off: parse the table, save the gateways, delete the default
 * routes, then put them back from the saved record. While "killSwitchActive" is set, the
 * destructor restores as well, so a test that leaves the key set removes it before its KillSwitch
 * goes out of scope. The settings and the fake system are declared before the KillSwitch and so
 * outlive it.
 */
#include "support/fakesystem.h"
#include "protection/killswitch.h"

#include <QtTest>

using Route = KillSwitch::Route;
// QVariant has to know the type before a data column can hold it and QFETCH can read it back.
Q_DECLARE_METATYPE(QVector<Route>)

namespace {
// Expected text and order of the two block rules, lan before wireless. The comparison is by exact
// string, so a changed blank or option in the command fails the tests.
const QStringList kIPv6Add{
    "netsh advfirewall firewall add rule name=\"No-IPv6-KillSwitch\" dir=out action=block protocol=any remoteip=::/0 interfacetype=lan",
    "netsh advfirewall firewall add rule name=\"No-IPv6-KillSwitch\" dir=out action=block protocol=any remoteip=::/0 interfacetype=wireless"};
// The same rules again without "action=block": netsh picks rules to delete by name, direction,
// protocol, address and interface type, and takes no action there.
const QStringList kIPv6Delete{
    "netsh advfirewall firewall delete rule name=\"No-IPv6-KillSwitch\" dir=out protocol=any remoteip=::/0 interfacetype=lan",
    "netsh advfirewall firewall delete rule name=\"No-IPv6-KillSwitch\" dir=out protocol=any remoteip=::/0 interfacetype=wireless"};
} // namespace

class TestKillSwitch : public QObject
{
    Q_OBJECT
private slots:
    void parseRoutePrint_data();
    void parseRoutePrint();
    void saveGatewaysStoresGatewayThenInterface();
    void saveGatewaysWhileCutOffKeepsTheRecord();
    void activateDeletesDefaultRoutes_data();
    void activateDeletesDefaultRoutes();
    void restore_data();
    void restore();
    void restoreWithoutActiveKeyDoesNothing();
    void restoreKeepsStateWhenHelperUnreachable();
    void destructorGivesTheInternetBack();
};

void TestKillSwitch::parseRoutePrint_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QVector<Route>>("routes");

    // In these rows the third field is the gateway and the fourth the interface, while the
    // expected Route lists the interface first. The persistent row has only four fields, so its
    // metric "1" lands in the interface's place.
    const QByteArray windows =
        "===========================================================================\r\n"
        "IPv4 Route Table\r\n"
        "===========================================================================\r\n"
        "Active Routes:\r\n"
        "Network Destination        Netmask          Gateway       Interface  Metric\r\n"
        "          0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.100     25\r\n"
        "===========================================================================\r\n"
        "Persistent Routes:\r\n"
        "  Network Address          Netmask  Gateway Address  Metric\r\n"
        "          0.0.0.0          0.0.0.0      10.0.0.1       1\r\n"
        "===========================================================================\r\n";
    QTest::newRow("windows table, padded, persistent row recorded with its metric")
        << windows << QVector<Route>{{"192.168.1.100", "192.168.1.1"}, {"1", "10.0.0.1"}};
    QTest::newRow("single blanks parse as padded")
        << QByteArray("0.0.0.0 0.0.0.0 192.168.1.1 192.168.1.100 25\n")
        << QVector<Route>{{"192.168.1.100", "192.168.1.1"}};
    // Without a fourth field there is nothing to take as the interface, so the row yields no
    // route.
    QTest::newRow("three fields ignored")
        << QByteArray("   0.0.0.0    0.0.0.0   192.168.1.1\r\n") << QVector<Route>();
    QTest::newRow("other destinations ignored")
        << QByteArray(" 10.0.0.0 255.0.0.0 10.0.0.1 10.0.0.2 5\n 00.0.0.0 0.0.0.0 1.1.1.1 2.2.2.2 1\n")
        << QVector<Route>();
    QTest::newRow("netmask not examined, order of lines kept")
        << QByteArray("0.0.0.0 0.0.0.0 192.168.1.1 192.168.1.100 25\n"
                      "0.0.0.0 128.0.0.0 10.8.0.1 10.8.0.2 3\n"
                      "0.0.0.0  0.0.0.0  172.16.0.1  172.16.0.9  50")
        << QVector<Route>{{"192.168.1.100", "192.168.1.1"}, {"10.8.0.2", "10.8.0.1"}, {"172.16.0.9", "172.16.0.1"}};
    QTest::newRow("nothing") << QByteArray() << QVector<Route>();
}

void TestKillSwitch::parseRoutePrint()
{
    QFETCH(QByteArray, output);
    QFETCH(QVector<Route>, routes);
    QCOMPARE(KillSwitch::parseRoutePrint(output), routes);
}

void TestKillSwitch::saveGatewaysStoresGatewayThenInterface()
{
    IsolatedSettings store;
    FakeSystem sys;
    // Two stale entries are planted so that the next check shows the list being replaced, not
    // appended to.
    QSettings().setValue("savedGateway", QStringList{"1.2.3.4 5.6.7.8", "9.9.9.9 8.8.8.8"});
    sys.routePrint = "          0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.100     25\r\n";
    KillSwitch ks(nullptr);
    ks.saveGateways();
    // An entry is "gateway interface", the reverse of the order in Route. restore() relies on
    // this, since it takes the first part as the gateway.
    QCOMPARE(QSettings().value("savedGateway").toStringList(), QStringList{"192.168.1.1 192.168.1.100"});

    // No default route: an empty list replaces the old one.
    sys.routePrint = "Active Routes:\r\n";
    ks.saveGateways();
    // A missing key also reads as an empty list, so the presence of the key is checked separately.
    QVERIFY(QSettings().contains("savedGateway"));
    QCOMPARE(QSettings().value("savedGateway").toStringList(), QStringList());
    QVERIFY(sys.commands.isEmpty());
}

// During a cut-off the table has no default route. Saving then would replace the only record of
// the gateways with an empty list, and restore() would have nothing to add.
void TestKillSwitch::saveGatewaysWhileCutOffKeepsTheRecord()
{
    IsolatedSettings store;
    FakeSystem sys;
    QSettings().setValue("killSwitchActive", true);
    QSettings().setValue("savedGateway", QStringList{"192.168.1.1 192.168.1.100"});
    sys.routePrint = "";   // the routes are deleted
    KillSwitch ks(nullptr);
    ks.saveGateways();
    QCOMPARE(QSettings().value("savedGateway").toStringList(), QStringList{"192.168.1.1 192.168.1.100"});
    // Without the key the destructor leaves the routes and rules alone.
    QSettings().remove("killSwitchActive");
}

void TestKillSwitch::activateDeletesDefaultRoutes_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("ran") << true << 0 << "route DELETE 0.0.0.0 : executed = true; exitCode = 0";
    // The exit code is logged as an unsigned 32-bit number, so -1 appears as 4294967295.
    QTest::newRow("failed, exit code unsigned") << true << -1 << "route DELETE 0.0.0.0 : executed = true; exitCode = 4294967295";
    QTest::newRow("helper unreachable") << false << 0 << "route DELETE 0.0.0.0 : executed = false; exitCode = 0";
}

// The outcome is the same for all three rows: activate() returns true, issues every command and
// sets the key, whatever became of the route command. Only the log line differs.
void TestKillSwitch::activateDeletesDefaultRoutes()
{
    QFETCH(bool, reachable);
    QFETCH(int, exitCode);
    QFETCH(QString, logLine);
    IsolatedSettings store;
    FakeSystem sys;
    sys.reachable = reachable;
    sys.exitCode = exitCode;
    {
        KillSwitch ks(nullptr);
        // The expected message must be announced before the call. The test also fails if the
        // message never arrives.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(logLine));
        QVERIFY(ks.activate());
        // The default route goes first, then the two IPv6 rules are added.
        QCOMPARE(sys.commands, QStringList{"route DELETE 0.0.0.0"} + kIPv6Add);
        QVERIFY(KillSwitch::isActive());
        QCOMPARE(QSettings().value("killSwitchActive").toBool(), true);
        QSettings().remove("killSwitchActive");   // no restore by the destructor
    }
}

void TestKillSwitch::restore_data()
{
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("routeAfter");   // a default route in the table afterwards
    QTest::addColumn<bool>("restored");
    QTest::newRow("one route") << QStringList{"192.168.1.1 192.168.1.100"}
                               << QStringList{"route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1"} << 0 << true << true;
    QTest::newRow("in order; three parts and doubled blanks skipped")
        << QStringList{"10.0.0.1 10.0.0.2", "1.1.1.1 2.2.2.2 3", "4.4.4.4  5.5.5.5", "", "lonely", "172.16.0.1 172.16.0.9"}
        << QStringList{"route ADD 0.0.0.0 mask 0.0.0.0 10.0.0.1", "route ADD 0.0.0.0 mask 0.0.0.0 172.16.0.1"} << 0 << true << true;
    // With nothing to add, a table without a default route is no failure: the rules are deleted
    // and the record is cleared.
    QTest::newRow("empty list only clears") << QStringList() << QStringList() << 0 << false << true;
    QTest::newRow("a failing add with the route there anyway clears") << QStringList{"192.168.1.1 192.168.1.100"}
        << QStringList{"route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1"} << 2 << true << true;
    // Same exit code 2 as the row above, but no default route in the table afterwards. The table
    // decides whether the restore succeeded, not the exit code.
    QTest::newRow("no route back: the record stays") << QStringList{"192.168.1.1 192.168.1.100"}
        << QStringList{"route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1"} << 2 << false << false;
    // A route without a gateway (PPP, LTE, "default dev X") goes back on its
    // interface, named by the interface's own address.
    QTest::newRow("an on-link row comes back on its interface")
        << QStringList{"On-link 10.64.12.7"} << QStringList{"route ADD 0.0.0.0 mask 0.0.0.0 10.64.12.7"} << 0 << true << true;
}

void TestKillSwitch::restore()
{
    QFETCH(QStringList, saved);
    QFETCH(QStringList, commands);
    QFETCH(int, exitCode);
    QFETCH(bool, routeAfter);
    QFETCH(bool, restored);
    IsolatedSettings store;
    FakeSystem sys;
    sys.exitCode = exitCode;
    if (routeAfter)
        sys.routePrint = "          0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.100     25\r\n";
    QSettings().setValue("killSwitchActive", true);
    QSettings().setValue("savedGateway", saved);
    KillSwitch ks(nullptr);
    // The spy has to be connected before restore() runs, or the signal would be missed.
    QSignalSpy failed(&ks, &KillSwitch::restoreFailed);
    QCOMPARE(ks.restore(), restored);
    // The IPv6 rules are deleted before any route is added, and this happens even when the list of
    // routes is empty.
    QCOMPARE(sys.commands, kIPv6Delete + commands);
    QCOMPARE(failed.count(), restored ? 0 : 1);
    // The saved gateways and the active key go together: both are removed on success, and both
    // stay after a failure so that a later attempt can still use them.
    QCOMPARE(QSettings().contains("savedGateway"), !restored);
    QCOMPARE(KillSwitch::isActive(), !restored);
    QSettings().remove("killSwitchActive");   // no restore by the destructor
}

// A saved gateway alone does not mean the routes were deleted. Without the active key restore()
// reports success, runs no command and leaves the record in place.
void TestKillSwitch::restoreWithoutActiveKeyDoesNothing()
{
    IsolatedSettings store;
    FakeSystem sys;
    QSettings().setValue("savedGateway", QStringList{"192.168.1.1 192.168.1.100"});
    KillSwitch ks(nullptr);
    QVERIFY(ks.restore());
    QVERIFY(sys.commands.isEmpty());
    QCOMPARE(QSettings().value("savedGateway").toStringList(), QStringList{"192.168.1.1 192.168.1.100"});
}

void TestKillSwitch::restoreKeepsStateWhenHelperUnreachable()
{
    IsolatedSettings store;
    FakeSystem sys;
    sys.reachable = false;
    QSettings().setValue("killSwitchActive", true);
    QSettings().setValue("savedGateway", QStringList{"192.168.1.1 192.168.1.100"});
    KillSwitch ks(nullptr);
    QSignalSpy failed(&ks, &KillSwitch::restoreFailed);
    QVERIFY(!ks.restore());
    QCOMPARE(failed.count(), 1);
    QVERIFY(KillSwitch::isActive());
    QCOMPARE(QSettings().value("savedGateway").toStringList(), QStringList{"192.168.1.1 192.168.1.100"});

    // Once the helper answers, the same record gives the route back.
    sys.reachable = true;
    // The fake does not change its table when a route is added, so the test has to show the
    // default route itself for the second attempt to count as successful.
    sys.routePrint = "0.0.0.0 0.0.0.0 192.168.1.1 192.168.1.100 25\r\n";
    QVERIFY(ks.restore());
    // The list still holds what the first attempt issued, so only the newest command is compared.
    QCOMPARE(sys.commands.last(), QString("route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1"));
    QVERIFY(!KillSwitch::isActive());
}

void TestKillSwitch::destructorGivesTheInternetBack()
{
    IsolatedSettings store;
    FakeSystem sys;
    QSettings().setValue("killSwitchActive", true);
    QSettings().setValue("savedGateway", QStringList{"192.168.1.1 192.168.1.100"});
    sys.routePrint = "0.0.0.0 0.0.0.0 192.168.1.1 192.168.1.100 25\r\n";
    // Nothing is called between construction and deletion, so the object's own lifetime has to
    // bring the restore about.
    delete new KillSwitch(nullptr);
    QCOMPARE(sys.commands, kIPv6Delete + QStringList{"route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1"});
    QVERIFY(!KillSwitch::isActive());

    // The first object cleared the active key, so a second one finds nothing to restore and must
    // issue no command.
    sys.commands.clear();
    delete new KillSwitch(nullptr);
    QVERIFY(sys.commands.isEmpty());
}

QTEST_GUILESS_MAIN(TestKillSwitch)
#include "tst_killswitch.moc"
