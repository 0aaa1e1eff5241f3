#include "support/fakesystem.h"
#include "protection/killswitch.h"

#include <QtTest>

using Route = KillSwitch::Route;
Q_DECLARE_METATYPE(QVector<Route>)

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
    QSettings().setValue("savedGateway", QStringList{"1.2.3.4 5.6.7.8", "9.9.9.9 8.8.8.8"});
    sys.routePrint = "          0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.100     25\r\n";
    KillSwitch ks(nullptr);
    ks.saveGateways();
    QCOMPARE(QSettings().value("savedGateway").toStringList(), QStringList{"192.168.1.1 192.168.1.100"});

    // No default route: an empty list replaces the old one.
    sys.routePrint = "Active Routes:\r\n";
    ks.saveGateways();
    QVERIFY(QSettings().contains("savedGateway"));
    QCOMPARE(QSettings().value("savedGateway").toStringList(), QStringList());
    QVERIFY(sys.commands.isEmpty());
}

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
    QSettings().remove("killSwitchActive");
}

void TestKillSwitch::activateDeletesDefaultRoutes_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("ran") << true << 0 << "route DELETE 0.0.0.0 : executed = true; exitCode = 0";
    QTest::newRow("failed, exit code unsigned") << true << -1 << "route DELETE 0.0.0.0 : executed = true; exitCode = 4294967295";
    QTest::newRow("helper unreachable") << false << 0 << "route DELETE 0.0.0.0 : executed = false; exitCode = 0";
}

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
        QTest::ignoreMessage(QtDebugMsg, qPrintable(logLine));
        QVERIFY(ks.activate());
        QCOMPARE(sys.commands, QStringList{"route DELETE 0.0.0.0"});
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
    QTest::addColumn<bool>("ran");   // false: the helper did not run the line
    QTest::newRow("one route") << QStringList{"192.168.1.1 192.168.1.100"}
                               << QStringList{"route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1"} << 0 << true;
    QTest::newRow("in order; three parts and doubled blanks skipped")
        << QStringList{"10.0.0.1 10.0.0.2", "1.1.1.1 2.2.2.2 3", "4.4.4.4  5.5.5.5", "", "lonely", "172.16.0.1 172.16.0.9"}
        << QStringList{"route ADD 0.0.0.0 mask 0.0.0.0 10.0.0.1", "route ADD 0.0.0.0 mask 0.0.0.0 172.16.0.1"} << 0 << true;
    QTest::newRow("empty list only clears") << QStringList() << QStringList() << 0 << true;
    QTest::newRow("a failing add still clears") << QStringList{"192.168.1.1 192.168.1.100"}
                                                << QStringList{"route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1"} << 1 << true;
    // The helper refuses a gateway that is no address, now and at every later try.
    QTest::newRow("an on-link row refused does not hold the state")
        << QStringList{"On-link 192.168.1.100"} << QStringList{"route ADD 0.0.0.0 mask 0.0.0.0 On-link"} << 0 << false;
}

void TestKillSwitch::restore()
{
    QFETCH(QStringList, saved);
    QFETCH(QStringList, commands);
    QFETCH(int, exitCode);
    QFETCH(bool, ran);
    IsolatedSettings store;
    FakeSystem sys;
    sys.exitCode = exitCode;
    sys.reachable = ran;
    QSettings().setValue("killSwitchActive", true);
    QSettings().setValue("savedGateway", saved);
    KillSwitch ks(nullptr);
    QVERIFY(ks.restore());
    QCOMPARE(sys.commands, commands);
    QVERIFY(!QSettings().contains("savedGateway"));
    QVERIFY(!QSettings().contains("killSwitchActive"));
    QVERIFY(!KillSwitch::isActive());
}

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
    QVERIFY(!ks.restore());
    QVERIFY(KillSwitch::isActive());
    QCOMPARE(QSettings().value("savedGateway").toStringList(), QStringList{"192.168.1.1 192.168.1.100"});

    // Once the helper answers, the same record gives the route back.
    sys.reachable = true;
    QVERIFY(ks.restore());
    QCOMPARE(sys.commands.last(), QString("route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1"));
    QVERIFY(!KillSwitch::isActive());
}

void TestKillSwitch::destructorGivesTheInternetBack()
{
    IsolatedSettings store;
    FakeSystem sys;
    QSettings().setValue("killSwitchActive", true);
    QSettings().setValue("savedGateway", QStringList{"192.168.1.1 192.168.1.100"});
    delete new KillSwitch(nullptr);
    QCOMPARE(sys.commands, QStringList{"route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1"});
    QVERIFY(!KillSwitch::isActive());

    sys.commands.clear();
    delete new KillSwitch(nullptr);
    QVERIFY(sys.commands.isEmpty());
}

QTEST_GUILESS_MAIN(TestKillSwitch)
#include "tst_killswitch.moc"
