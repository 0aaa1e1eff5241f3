// Connection: the texts of the worker's failures, the meta-type, and which
// signals each path gives.
#include "connection/connection.h"
#include "connection/openvpnconnectorqt.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestConnection : public QObject
{
    Q_OBJECT
private slots:
    void errorTexts_data();
    void errorTexts();
    void registersMetaTypeAndInstances();
    void disconnectWithoutRunEmitsNothing();
    void dialUpWithoutDevice_data();
    void dialUpWithoutDevice();
    void openVPNWithoutHelper();
};

// The rows pin how the reason enters the text: for 3 and 4 it replaces the numbered message, for
// 8, 9 and 10 it follows a fixed introduction. Without a reason, 3 and 4 fall back to the number
// and 10 to a sentence of its own.
void TestConnection::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");   // what came with the failure
    QTest::addColumn<QString>("text");
    const QString none;
    QTest::newRow("auth") << 0 << none << "Incorrect username or password";
    QTest::newRow("management") << 1 << none << "Error during connection (1)";
    QTest::newRow("tap") << 2 << none << "There are no TAP-Windows adapters on this system. Please install.";
    QTest::newRow("service") << 3 << none << "Error during connection (3)";
    QTest::newRow("service io") << 4 << none << "Error during connection (4)";
    // With what to do about it, found out on the worker thread.
    QTest::newRow("service, what to do") << 3 << "Start it as an administrator"
        << "Start it as an administrator";
    QTest::newRow("service io, what to do") << 4 << "Start it as an administrator"
        << "Start it as an administrator";
    QTest::newRow("no free port") << 5 << none << "Error during connection (5)";
    QTest::newRow("proxy") << 6 << none << "Error during connection (6)";
    QTest::newRow("unsendable credentials") << 7 << none
        << "The username or password cannot be used: it contains a line break or a NUL character, "
           "or is longer than 255 bytes";
    QTest::newRow("directive refused") << 8 << "line 12: directive 'plugin' is not allowed"
        << "The VPN service refused this server's configuration: directive plugin is not allowed";
    // The explanation after "not allowed" is dropped as well.
    QTest::newRow("directive refused, with why") << 8 << "line 3: directive 'status' is not allowed: it writes a file"
        << "The VPN service refused this server's configuration: directive status is not allowed";
    // A reason that does not have the directive form is passed on whole.
    QTest::newRow("configuration refused otherwise") << 8 << "configuration is a symlink"
        << "The VPN service refused this server's configuration: configuration is a symlink";
    QTest::newRow("launch refused") << 9 << "the OpenVPN user 'vorlen-openvpn' does not exist"
        << "The VPN service could not start OpenVPN: the OpenVPN user 'vorlen-openvpn' does not exist";
    QTest::newRow("OpenVPN ended") << 10 << "Options error: You must define CA file (--ca)"
        << "OpenVPN: Options error: You must define CA file (--ca)";
    QTest::newRow("OpenVPN ended silently") << 10 << none << "OpenVPN ended at once";
}

void TestConnection::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    // The table carries plain numbers and the cast happens here, so the rows also pin the numeric
    // values of the enum.
    QCOMPARE(Connection::errorText(OPENVPN_ERROR(code), reason), text);
}

void TestConnection::registersMetaTypeAndInstances()
{
    // Holds only while no other Connection is alive in the process; the inner scope below then
    // shows the pointer being set and cleared with the object.
    QVERIFY(!Connection::instance());
    {
        Connection c;
        QVERIFY(QMetaType::type("OPENVPN_ERROR") != QMetaType::UnknownType);
        QCOMPARE(Connection::instance(), &c);
        QVERIFY(Connection::openVPNConnector());
        // Being a child, the connector is deleted together with the Connection, which the check
        // after the scope relies on.
        QCOMPARE(Connection::openVPNConnector()->parent(), &c);
    }
    QVERIFY(!Connection::instance());
    QVERIFY(!Connection::openVPNConnector());
}

void TestConnection::disconnectWithoutRunEmitsNothing()
{
    Connection c;
    QSignalSpy disc(&c, &Connection::disconnected);
    QSignalSpy err(&c, &Connection::error);
    c.doDisconnect();
    // Runs the event loop for a moment, so that a signal sent late or from another thread would
    // still be counted.
    QTest::qWait(100);
    QCOMPARE(disc.count(), 0);
    QCOMPARE(err.count(), 0);
}

// Codes 2, 4 and 8 announce their protocol before the search for a device fails. Code 3 is none of
// them, so the failure is its only log line. The failure text is the same in each row.
void TestConnection::dialUpWithoutDevice_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QStringList>("logs");
    const QString none = "Unable to find device with VPN PPTP";
    QTest::newRow("PPTP") << 2 << QStringList{"Do connect to PPTP", none};
    QTest::newRow("L2TP") << 4 << QStringList{"Do connect to L2TP", none};
    QTest::newRow("SSTP") << 8 << QStringList{"Do connect to SSTP", none};
    QTest::newRow("unknown code") << 3 << QStringList{none};
}

void TestConnection::dialUpWithoutDevice()
{
    QFETCH(int, protocol);
    QFETCH(QStringList, logs);
    Connection c;
    QSignalSpy log(&c, &Connection::log);
    QSignalSpy err(&c, &Connection::error);
    QSignalSpy disc(&c, &Connection::disconnected);
    // There is no wait after this call: the log lines and the error have to be emitted before
    // doConnect() returns.
    c.doConnect(protocol, "198.18.0.1", "u", "p", "/nonexistent.ovpn", "psk");
    QStringList got;
    for (const auto &args : log)
        got << args.at(0).toString();
    QCOMPARE(got, logs);
    QCOMPARE(err.count(), 1);
    QCOMPARE(err.at(0).at(0).toString(), QString("Unable to find device with VPN PPTP"));
    QCOMPARE(disc.count(), 0);
}

void TestConnection::openVPNWithoutHelper()
{
    QTemporaryDir dir;
    // Has to be set before doConnect(). The path lies in a fresh temporary directory where no
    // socket is created, so reaching the helper fails whatever runs on the machine.
    qputenv("VORLENVPN_HELPER_SOCKET", dir.filePath("absent.sock").toLocal8Bit());
    Connection c;
    QSignalSpy log(&c, &Connection::log);
    QSignalSpy err(&c, &Connection::error);
    QSignalSpy disc(&c, &Connection::disconnected);
    c.doConnect(1, "ignored", "u", "p", dir.filePath("x.ovpn"), "");
    // The log line comes during the call itself, the error later from the event loop: wait()
    // succeeds only for a signal that arrives while it is waiting.
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(), QString("Do connect to OpenVPN"));
    QVERIFY(err.wait(5000));
    // What to do, not a code.
    QVERIFY(err.at(0).at(0).toString().contains("systemctl start vorlen-helper.service"));
    // First lets the worker end, then gives queued signals 50 ms more, so that a second error or a
    // disconnect after the failure would be seen.
    QTRY_VERIFY(Connection::openVPNConnector()->isFinished());
    QTest::qWait(50);
    QCOMPARE(err.count(), 1);
    QCOMPARE(disc.count(), 0);
}

// Creates an application object without a display; the waits and the queued signals above need its
// event loop.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
