// The connector's whole run against a stand-in helper (a Unix socket that
// answers the launch record) and a stand-in OpenVPN management interface on
// the port named in the launch line.
#include "connection/openvpnconnectorqt.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <unistd.h>

namespace {

// Records the connector's signals, in order, on the test thread.
class Events : public QObject
{
    Q_OBJECT
public:
    // Each connection names this object as its context, so a signal emitted on another thread is
    // queued and its lambda runs in the event loop of the thread the recorder lives on. The list
    // therefore needs no lock, but a test has to spin the loop (QTRY_*, qWait) before an entry can
    // show up.
    explicit Events(OpenVPNConnectorQt *c)
    {
        connect(c, &OpenVPNConnectorQt::connected, this, [this] { list << "connected"; });
        connect(c, &OpenVPNConnectorQt::disconnected, this, [this] { list << "disconnected"; });
        connect(c, &OpenVPNConnectorQt::stateChanged, this, [this](const QString &s) { list << "state:" + s; });
        connect(c, &OpenVPNConnectorQt::error, this, [this](OPENVPN_ERROR e) { list << QString("error:%1").arg(int(e)); });
        connect(c, &OpenVPNConnectorQt::failedWithReason, this,
                [this](OPENVPN_ERROR e, const QString &why) { list << QString("error:%1:%2").arg(int(e)).arg(why); });
        connect(c, &OpenVPNConnectorQt::log, this, [this](const QString &l) { list << "log:" + l; });
        connect(c, &OpenVPNConnectorQt::statisticsUpdated, this,
                [this](qulonglong i, qulonglong o) { list << QString("stats:%1,%2").arg(i).arg(o); });
    }
    QStringList list;
};

// One OpenVPN management interface, scripted by the test, where the Linux
// helper puts it: a Unix socket in the caller's folder beside the service
// socket.
class FakeManagement : public QObject
{
    Q_OBJECT
public:
    std::function<void(const QByteArray &line)> onLine;
    // Lines keep their line feed, so the expected values below end in "\n".
    QList<QByteArray> received;
    int connections = 0;

    // Listens and greets each client with the banner and the password query in one write, so the
    // connector has to split what it reads into lines itself. The scripted answers come later,
    // through onLine.
    bool listen(const QString &path)
    {
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            m_client = m_server.nextPendingConnection();
            ++connections;
            m_client->write(">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info\r\n"
                            ">PASSWORD:Need 'Auth' username/password\r\n");
            connect(m_client, &QLocalSocket::readyRead, this, [this] {
                // A partial line stays in the socket's buffer until its line feed arrives. The
                // pointer is tested again on each turn because onLine may have closed the client.
                while (m_client && m_client->canReadLine()) {
                    QByteArray l = m_client->readLine();
                    received << l;
                    if (onLine)
                        onLine(l);
                }
            });
        });
        // The per-user folder need not exist yet, and a local server cannot create its socket in a
        // missing folder.
        QDir().mkpath(QFileInfo(path).path());
        return m_server.listen(path);
    }
    void send(const QByteArray &bytes)
    {
        // Without a client the bytes are dropped. The flush hands them to the socket now instead
        // of on the next turn of the event loop.
        if (m_client) {
            m_client->write(bytes);
            m_client->flush();
        }
    }
    void closeClient()
    {
        // disconnectFromServer() lets pending bytes go out before it closes, so a message sent
        // just before this call still reaches the connector.
        if (m_client)
            m_client->disconnectFromServer();
    }

private:
    QLocalServer m_server;
    // The socket belongs to the server that produced it; the guarded pointer turns null if it is
    // deleted first.
    QPointer<QLocalSocket> m_client;
};

// The helper service: reads one launch record, starts the management
// stand-in on its port (unless told not to) and answers.
class FakeHelper : public QObject
{
    Q_OBJECT
public:
    bool startManagement = true;
    // A flag byte followed by a four-byte exit code, low byte first: here executed, with exit code
    // 0.
    QByteArray reply = QByteArray("\x01\0\0\0\0", 5);
    QByteArray report;   // the launch report it leaves
    QStringList commandLines;
    FakeManagement management;

    bool listen(const QString &path)
    {
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            QLocalSocket *s = m_server.nextPendingConnection();
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // The record may arrive in pieces. Returning leaves the bytes buffered, and the
                // next readyRead tests the total again. 1561 is one kind byte plus 780 two-byte
                // units.
                if (s->bytesAvailable() < 1561)
                    return;
                const QByteArray rec = s->read(1561);
                QString line;
                // Decodes the line from byte 1, past the kind byte, up to the first zero unit. The
                // bytes 22 00, for instance, give 0x0022, a double quote.
                for (int i = 1; i + 1 < rec.size(); i += 2) {
                    const ushort u = ushort(uchar(rec[i])) | ushort(uchar(rec[i + 1]) << 8);
                    if (!u)
                        break;
                    line += QChar(u);
                }
                commandLines << line;
                // The folder sits beside the service socket and is named by the user id: for
                // helper1.sock, user 1000 and port 50123 the management socket is
                // 1000/management.50123.
                const QString folder = QFileInfo(m_server.fullServerName()).path() + '/' + QString::number(::getuid());
                const auto m = QRegularExpression("--management 127\\.0\\.0\\.1 (\\d+)").match(line);
                // Management has to listen before the reply goes out, since the connector may try
                // to connect as soon as it has read the reply.
                if (startManagement && m.hasMatch())
                    management.listen(folder + "/management." + m.captured(1));
                // What the helper reports for this launch.
                QDir().mkpath(folder);
                QFile report(folder + "/launch.log");
                // The folder is shared by the runs of this test program, so truncating keeps an
                // earlier run's report from being taken for this one.
                report.open(QIODevice::WriteOnly | QIODevice::Truncate);
                // The local QFile hides the member of the same name, hence the explicit this. The
                // file is written and closed before the reply, so a connector reading it after the
                // reply finds it complete.
                report.write(this->report);
                report.close();
                s->write(reply);
                s->flush();
            });
        });
        return m_server.listen(path);
    }

private:
    QLocalServer m_server;
};

} // namespace

class TestOpenVPNConnector : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findFreePort();
    void connectsAnswersAndStops();
    void reconnectWithinARun();
    void failures_data();
    void failures();
    void stopBeforeManagementListens();

private:
    QTemporaryDir m_dir;
    QString m_socketPath;
    FakeHelper *m_helper = nullptr;
};

void TestOpenVPNConnector::initTestCase()
{
    // A queued signal carries its arguments through the meta type system, so the enum is
    // registered before the first connector exists.
    qRegisterMetaType<OPENVPN_ERROR>("OPENVPN_ERROR");
    QVERIFY(m_dir.isValid());
}

void TestOpenVPNConnector::init()
{
    // init() runs before each test function and each data row, so every run gets a socket name of
    // its own: helper1.sock, helper2.sock and so on.
    static int n = 0;
    m_socketPath = m_dir.filePath(QString("helper%1.sock").arg(++n));
    // Has to be set before a connector is started. One failure row points it elsewhere, and the
    // next init() puts it right again.
    qputenv("VORLENVPN_HELPER_SOCKET", m_socketPath.toLocal8Bit());
    m_helper = new FakeHelper;
    QVERIFY(m_helper->listen(m_socketPath));
}

void TestOpenVPNConnector::cleanup()
{
    delete m_helper;
    m_helper = nullptr;
}

void TestOpenVPNConnector::findFreePort()
{
    const int port = OpenVPNConnectorQt::findFreePort();
    // The range is checked before the cast below, because quint16 would wrap a larger number:
    // 65537 would become 1.
    QVERIFY(port > 0 && port < 65536);
    QTcpServer s;   // nobody holds it: it can be bound at once
    QVERIFY(s.listen(QHostAddress::LocalHost, quint16(port)));
}

void TestOpenVPNConnector::connectsAnswersAndStops()
{
    FakeManagement &m = m_helper->management;
    // Answers the credentials in turn, then reports the connection. The first message after the
    // password is a log line with a complete state message inside it: the connector has to judge a
    // line by its start, or "connected" would be recorded twice.
    m.onLine = [&m](const QByteArray &l) {
        if (l.startsWith("username \"Auth\""))
            m.send("SUCCESS: 'Auth' username entered, but not yet verified\r\n");
        else if (l.startsWith("password \"Auth\""))
            m.send(">LOG:1,,MANAGEMENT: >STATE:1,CONNECTED,SUCCESS,198.19.0.2,198.18.0.1,1194,,\r\n"
                   ">STATE:1,CONNECTED,SUCCESS,198.19.0.2,198.18.0.1,1194,,\r\n"
                   ">BYTECOUNT:1024,2048\r\n");
        else if (l == "signal SIGTERM\n")
            m.send("SUCCESS: signal SIGTERM thrown\r\n>STATE:2,EXITING,SIGTERM,,,,,\r\n");
    };
    OpenVPNConnectorQt c;
    Events ev(&c);
    // The blanks in the name make the quotes around the path in the launch line necessary.
    const QString config = m_dir.filePath("Kestrel NL Shared UDP 1194.ovpn");
    c.startOpenVPN(config, "us\"er", "pa ss\\", "", "");
    // The state is already 1 when startOpenVPN() returns, before the event loop has run.
    QCOMPARE(c.runState(), 1);
    // The byte count is the last message of the script, so once it is recorded the exact
    // comparisons below need no further waiting.
    QTRY_VERIFY_WITH_TIMEOUT(ev.list.contains("stats:1024,2048"), 10000);

    QCOMPARE(m_helper->commandLines.size(), 1);
    const QString launch = m_helper->commandLines.first();
    QVERIFY2(launch.contains("--config \"" + config + "\" --management 127.0.0.1 "
                             + QString::number(c.managementPort()) + " --management-query-passwords"),
             qPrintable(launch));
    // The three subscriptions go out before the credentials, so state changes that follow the
    // login are reported.
    QCOMPARE(m.received, (QList<QByteArray>{"state on all\n", "log on\n", "bytecount 1\n",
                                            "username \"Auth\" \"us\\\"er\"\n",
                                            "password \"Auth\" \"pa ss\\\\\"\n"}));
    QCOMPARE(ev.list, (QStringList{
                          "log:>LOG:1,,MANAGEMENT: >STATE:1,CONNECTED,SUCCESS,198.19.0.2,198.18.0.1,1194,,\r",
                          "state:CONNECTED", "connected", "stats:1024,2048"}));
    QCOMPARE(c.runState(), 2);

    // Stopping: OpenVPN is told, and the run ends only when it has closed
    // the management connection, not at the next line.
    ev.list.clear();
    c.stopOpenVPN();
    QTRY_VERIFY(m.received.contains("signal SIGTERM\n"));
    QTRY_VERIFY(ev.list.contains("state:EXITING"));
    // Gives a run that ends too early the time to show itself before the two negative checks.
    QTest::qWait(200);
    QVERIFY(!c.isFinished());
    QVERIFY(!ev.list.contains("disconnected"));
    m.closeClient();
    QTRY_VERIFY(c.isFinished());
    // The signal is queued to this thread and may be recorded a little after isFinished() has
    // turned true, so the list is waited for as well.
    QTRY_COMPARE(ev.list, (QStringList{"state:EXITING", "disconnected"}));
    QCOMPARE(c.runState(), 0);
    // The stop request is sent once, and not again when the EXITING line arrives.
    QCOMPARE(m.received.count("signal SIGTERM\n"), 1);
}

void TestOpenVPNConnector::reconnectWithinARun()
{
    FakeManagement &m = m_helper->management;
    // All three states are sent in one write, as soon as the byte count is asked for. Each
    // CONNECTED has to give a connected() of its own, while RECONNECTING is reported as a state
    // and does not end the run.
    m.onLine = [&m](const QByteArray &l) {
        if (l.startsWith("bytecount"))
            m.send(">STATE:1,CONNECTED,SUCCESS,a,b,1194,,\r\n>STATE:2,RECONNECTING,ping-restart,,,,,\r\n"
                   ">STATE:3,CONNECTED,SUCCESS,a,b,1194,,\r\n");
    };
    OpenVPNConnectorQt c;
    Events ev(&c);
    c.startOpenVPN(m_dir.filePath("x.ovpn"), "u", "p", "", "");
    QTRY_COMPARE_WITH_TIMEOUT(ev.list.count("connected"), 2, 10000);
    // No stop was requested here: the closed management connection alone ends the run and brings
    // the single disconnected().
    m.closeClient();
    QTRY_VERIFY(c.isFinished());
    QTRY_COMPARE(ev.list, (QStringList{"state:CONNECTED", "connected", "state:RECONNECTING",
                                       "state:CONNECTED", "connected", "disconnected"}));
}

void TestOpenVPNConnector::failures_data()
{
    QTest::addColumn<bool>("helperPresent");
    QTest::addColumn<bool>("managementListens");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("events");
    // Launch records the helper has received: 0 where the run has to end before anything is sent
    // to it.
    QTest::addColumn<int>("launches");
    // A run that ends before the management connection leaves runState at 1
    // (no disconnected() ever comes); one that gave up on it or ran to its
    // end step is back at 0.
    QTest::addColumn<int>("runStateAfter");
    QTest::addColumn<QByteArray>("reply");    // empty: executed
    QTest::addColumn<QByteArray>("report");   // the launch report the helper leaves

    // What to do comes with the error, found out on the worker.
    QTest::newRow("helper absent") << false << true << "pw"
        << QStringList{"error:3:The VorlenVPN helper service (vorlen-helper.service) is not running, so no VPN "
                       "connection can be made.\n\nStart it as an administrator (for example: systemctl start "
                       "vorlen-helper.service), then press Connect."}
        << 0 << 1 << QByteArray() << QByteArray();
    // Management commands end at a line feed, so the text after the break would be read as a
    // command of its own. The password is refused before the launch.
    QTest::newRow("password with a line break") << true << true << "pw\nsignal SIGTERM"
                                                << QStringList{"error:7"} << 0 << 1 << QByteArray() << QByteArray();
    QTest::newRow("password too long") << true << true << QString(256, 'x') << QStringList{"error:7"} << 0 << 1 << QByteArray() << QByteArray();
    // The script in failures() refuses whatever password it gets; the word itself is not looked
    // at.
    QTest::newRow("password refused") << true << true << "wrong"
                                      << QStringList{"error:0", "state:EXITING", "disconnected"} << 1 << 0 << QByteArray() << QByteArray();
    QTest::newRow("management never listens") << true << false << "pw" << QStringList{"error:1"} << 1 << 0 << QByteArray() << QByteArray();
    // The helper's refusal and its reason, or OpenVPN's own last words, come
    // at once instead of after the management connect budget.
    QTest::newRow("configuration refused")
        << true << false << "pw" << QStringList{"error:8:line 12: directive 'plugin' is not allowed"} << 1 << 1
        << QByteArray::fromHex("0003000000") << QByteArray("vorlen-helper: refused: line 12: directive 'plugin' is not allowed\n");
    // The flag is 0, so nothing ran, and the code is 5. Codes 4 and 5 give error 9 while code 3
    // above gives error 8; the reason is the report's text after "vorlen-helper: refused: ".
    QTest::newRow("launch failed")
        << true << false << "pw" << QStringList{"error:9:the OpenVPN user 'x' does not exist"} << 1 << 1
        << QByteArray::fromHex("0005000000") << QByteArray("vorlen-helper: refused: the OpenVPN user 'x' does not exist\n");
    // With an empty report the reason falls back to the refusal code.
    QTest::newRow("refused without a report")
        << true << false << "pw" << QStringList{"error:9:refused (4)"} << 1 << 1 << QByteArray::fromHex("0004000000") << QByteArray();
    // The reply says executed, yet the report says OpenVPN has ended. The reason has to be the
    // options error, not the usage hint or the helper's closing line after it.
    QTest::newRow("OpenVPN ended at once")
        << true << false << "pw" << QStringList{"error:10:Options error: You must define CA file (--ca)"} << 1 << 0
        << QByteArray::fromHex("0100000000")
        << QByteArray("Note: --cipher is not set.\nOptions error: You must define CA file (--ca)\n"
                      "Use --help for more information.\nvorlen-helper: ended: exit code 1\n");
    // "Exiting due to fatal error" explains nothing, so the line before it is the one expected.
    QTest::newRow("OpenVPN ended on a fatal error")
        << true << false << "pw" << QStringList{"error:10:Cannot open TUN/TAP dev /dev/net/tun: No such device"} << 1 << 0
        << QByteArray::fromHex("0100000000")
        << QByteArray("OpenVPN 2.6.14\nCannot open TUN/TAP dev /dev/net/tun: No such device\n"
                      "Exiting due to fatal error\nvorlen-helper: ended: exit code 1\n");
}

void TestOpenVPNConnector::failures()
{
    QFETCH(bool, helperPresent);
    QFETCH(bool, managementListens);
    QFETCH(QString, password);
    QFETCH(QStringList, events);
    QFETCH(int, launches);
    QFETCH(int, runStateAfter);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, report);

    if (!reply.isEmpty())
        m_helper->reply = reply;
    m_helper->report = report;
    // The helper from init() still listens on its own path, so a launch count of 0 shows that it
    // was not reached.
    if (!helperPresent)
        qputenv("VORLENVPN_HELPER_SOCKET", m_dir.filePath("nobody-listens.sock").toLocal8Bit());
    m_helper->startManagement = managementListens;
    FakeManagement &m = m_helper->management;
    m.onLine = [&m](const QByteArray &l) {
        if (l.startsWith("username \"Auth\""))
            m.send("SUCCESS: 'Auth' username entered, but not yet verified\r\n");
        else if (l.startsWith("password \"Auth\"")) {
            // The refusal and the exit state travel together and the close follows, which gives
            // the order error:0, state:EXITING, disconnected.
            m.send(">PASSWORD:Verification Failed: 'Auth'\r\n>STATE:1,EXITING,auth-failure,,,,,\r\n");
            m.closeClient();
        }
    };
    OpenVPNConnectorQt c;
    Events ev(&c);
    c.startOpenVPN(m_dir.filePath("x.ovpn"), "u", password, "", "");
    // The limit is long because the row without management lasts until the connector gives up on
    // connecting.
    QTRY_VERIFY_WITH_TIMEOUT(c.isFinished(), 30000);
    QTRY_COMPARE(ev.list, events);
    QCOMPARE(m_helper->commandLines.size(), launches);
    QCOMPARE(c.runState(), runStateAfter);
}

void TestOpenVPNConnector::stopBeforeManagementListens()
{
    m_helper->startManagement = false;
    OpenVPNConnectorQt c;
    Events ev(&c);
    c.startOpenVPN(m_dir.filePath("x.ovpn"), "u", "p", "", "");
    // Stopping after the record has arrived places the stop behind the launch, with no management
    // socket to send a signal to. The run still has to end, with disconnected() and no error.
    QTRY_COMPARE(m_helper->commandLines.size(), 1);
    c.stopOpenVPN();
    QTRY_VERIFY(c.isFinished());
    QTRY_COMPARE(ev.list, QStringList{"disconnected"});
    QCOMPARE(m_helper->management.connections, 0);
}

QTEST_GUILESS_MAIN(TestOpenVPNConnector)
#include "tst_openvpnconnector.moc"
