// Real tunnels: Connection -> connector -> vorlen-helper -> OpenVPN 2.6 ->
// the kit's server, all inside the kit's client namespace.
#include "connection/managementprotocol.h"
#include "support/kitfixture.h"
#include "recorder.h"
#include "support/testenv.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Every debug and warning line of the process, to check no secret is in it.
static QStringList g_messages;
static QtMessageHandler g_previousHandler = nullptr;
static void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    g_messages << msg;
    if (g_previousHandler)
        g_previousHandler(type, context, msg);
}

static QString longPassword()
{
    return QString("\\\"").repeated(127) + "x";
}

class TestOpenVPNConnect : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectAndDisconnect_data();
    void connectAndDisconnect();
    void wrongPassword();
    void connectRightAfterDisconnect();
    void destroyedWhileConnected();

private:
    KitFixture m_kit;
};

void TestOpenVPNConnect::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    g_previousHandler = qInstallMessageHandler(captureMessage);
    QString error;
    QVERIFY2(m_kit.up(&error), qPrintable(error));
    QVERIFY2(m_kit.startHelper(&error), qPrintable(error));

    // The longest password the client sends: 255 bytes, most of them
    // escaped on the wire.
    QFile accounts(m_kit.state() + "/accounts.json");
    QVERIFY(accounts.open(QIODevice::ReadWrite));
    QJsonObject all = QJsonDocument::fromJson(accounts.readAll()).object();
    all.insert("long", longPassword());
    accounts.resize(0);
    accounts.write(QJsonDocument(all).toJson());
}

void TestOpenVPNConnect::cleanupTestCase()
{
    const QString log = m_kit.helperOutput();
    if (QTest::currentTestFailed() || !log.isEmpty())
        qDebug().noquote() << "helper log:\n" + log;
    m_kit.down();
}

void TestOpenVPNConnect::connectAndDisconnect_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("UDP") << "UDP_CONFIG" << "vorlen" << "kitpass";
    QTest::newRow("TCP") << "TCP_CONFIG" << "vorlen" << "kitpass";
    // Blanks, double quotes and backslashes, one at the very end.
    QTest::newRow("password with blanks, quotes, backslashes")
        << "UDP_CONFIG" << "quoted" << QString::fromUtf8("p a\"s\\s w\\\"o rd\\\\ end\\");
    QTest::newRow("255-byte password") << "TCP_CONFIG" << "long" << longPassword();
}

void TestOpenVPNConnect::connectAndDisconnect()
{
    QFETCH(QString, config);
    QFETCH(QString, user);
    QFETCH(QString, password);

    Connection c;
    Recorder r(&c);
    c.doConnect(1, "198.18.0.1", user, password, m_kit.value(config), "");
    QTRY_VERIFY_WITH_TIMEOUT(r.count("connected") == 1 || r.events.size() > 1, 20000);
    QCOMPARE(r.events, QStringList{"connected"});
    QCOMPARE(r.logs.first(), QString("Do connect to OpenVPN"));
    QVERIFY(r.logged(">LOG:"));
    QVERIFY(r.states.contains("CONNECTED"));

    // Byte counts arrive about once a second; keepalives make them grow.
    QTRY_VERIFY_WITH_TIMEOUT(r.statistics >= 2 && r.download > 0 && r.upload > 0, 8000);
    bool tunUp = false;
    for (const QString &l : m_kit.links())
        tunUp |= l.startsWith("tun");
    QVERIFY(tunUp);
    // The state echo inside a log line did not report the tunnel up again.
    QCOMPARE(r.count("connected"), 1);
    QVERIFY(r.logged("Initialization Sequence Completed"));

    // disconnected() comes when the run has ended: OpenVPN has taken its
    // device down by then.
    QStringList linksAtDisconnect;
    r.onDisconnected = [&] { linksAtDisconnect = m_kit.links(); };
    c.doDisconnect();
    QCOMPARE(r.count("disconnected"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(r.count("disconnected"), 1, 10000);
    QVERIFY(!linksAtDisconnect.isEmpty());
    for (const QString &l : linksAtDisconnect)
        QVERIFY2(!l.startsWith("tun"), qPrintable(linksAtDisconnect.join(' ')));
    QTRY_VERIFY(Connection::openVPNConnector()->isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(m_kit.clientProcesses("openvpn").isEmpty(), 5000);
    QCOMPARE(r.events, (QStringList{"connected", "disconnected"}));

    // The password went to OpenVPN only: not to our debug output, the
    // connection log or the helper's log.
    const QString everything = g_messages.join('\n') + r.logs.join('\n') + m_kit.helperOutput();
    QVERIFY(everything.contains(user));
    QVERIFY(!everything.contains(password));
    QByteArray quoted;
    QVERIFY(management::quoteParameter(password, &quoted, nullptr));
    QVERIFY(!everything.contains(QString::fromUtf8(quoted)));
}

void TestOpenVPNConnect::wrongPassword()
{
    Connection c;
    Recorder r(&c);
    c.doConnect(1, "198.18.0.1", "vorlen", "not the password", m_kit.udpConfig(), "");
    QTRY_VERIFY_WITH_TIMEOUT(r.count("disconnected") == 1, 20000);
    QCOMPARE(r.events, (QStringList{"error:Incorrect username or password", "disconnected"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_kit.clientProcesses("openvpn").isEmpty(), 5000);
}

void TestOpenVPNConnect::connectRightAfterDisconnect()
{
    // A new connect while the last run is still ending (OpenVPN exits a
    // moment after its SIGTERM) must still connect, with one OpenVPN; the
    // end of the replaced run is not reported, so it cannot reset the new
    // attempt.
    Connection c;
    Recorder r(&c);
    c.doConnect(1, "198.18.0.1", "vorlen", "kitpass", m_kit.udpConfig(), "");
    QTRY_VERIFY_WITH_TIMEOUT(!r.events.isEmpty(), 20000);
    QCOMPARE(r.events, QStringList{"connected"});
    c.doDisconnect();
    c.doConnect(1, "198.18.0.1", "vorlen", "kitpass", m_kit.tcpConfig(), "");
    QTRY_VERIFY_WITH_TIMEOUT(r.count("connected") == 2 || r.events.size() > 2, 20000);
    QCOMPARE(r.events, (QStringList{"connected", "connected"}));
    QCOMPARE(m_kit.clientProcesses("openvpn").size(), 1);
    c.doDisconnect();
    QTRY_VERIFY_WITH_TIMEOUT(r.count("disconnected") == 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_kit.clientProcesses("openvpn").isEmpty(), 5000);
}

void TestOpenVPNConnect::destroyedWhileConnected()
{
    // Without a disconnect first: the destructor stops OpenVPN instead of
    // waiting for ever on a worker blocked in its read.
    {
        Connection c;
        Recorder r(&c);
        c.doConnect(1, "198.18.0.1", "vorlen", "kitpass", m_kit.udpConfig(), "");
        QTRY_VERIFY_WITH_TIMEOUT(!r.events.isEmpty(), 20000);
        QCOMPARE(r.events, QStringList{"connected"});
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_kit.clientProcesses("openvpn").isEmpty(), 5000);
}

QTEST_GUILESS_MAIN(TestOpenVPNConnect)
#include "tst_openvpnconnect.moc"
