#include "connection/helperservice.h"
#include "connection/servicerequest.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// A stand-in for the helper service on a temporary socket: it takes one
// request per connection, keeps it, and answers with a fixed reply (or
// closes without one).
class FakeHelper
{
public:
    // Returns before the socket exists. A caller that needs the server at once waits for the path
    // to appear; a start delay makes the client meet a missing socket first.
    FakeHelper(const QString &path, QByteArray reply, int startDelayMs = 0)
        : m_path(path.toLocal8Bit()), m_reply(std::move(reply))
    {
        // Started in the body, when the members that serve() uses have all been constructed.
        m_thread = std::thread([this, startDelayMs] { serve(startDelayMs); });
    }
    ~FakeHelper()
    {
        // The accept loop sees the flag after its timeout at the latest when idle. The join has to
        // come before the members are destroyed, and the unlink leaves the path free for tests
        // that expect no service.
        m_stop = true;
        m_thread.join();
        ::unlink(m_path.constData());
    }
    QList<QByteArray> requests()
    {
        // Hands out a copy under the lock, as the server thread appends to the list.
        QMutexLocker l(&m_mutex);
        return m_requests;
    }

private:
    void serve(int delayMs)
    {
        if (delayMs)
            QThread::msleep(ulong(delayMs));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        // Bound under another name and renamed once listening: a client that
        // sees the path never meets a socket that refuses connections yet.
        const QByteArray bound = m_path + ".bound";
        // qstrncpy cuts the path to the size of the field and ends it with a zero.
        qstrncpy(a.sun_path, bound.constData(), sizeof a.sun_path);
        ::unlink(bound.constData());
        // The order matters: bind creates the file, listen makes it accept connections, and the
        // rename then shows it under the path clients use. The socket stays reachable through its
        // new name.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || ::listen(fd, 4) < 0
            || ::rename(bound.constData(), m_path.constData()) < 0)
            qFatal("fake helper cannot listen");
        // 20000 microseconds, so a waiting accept() returns with an error every 20 ms and the loop
        // can look at m_stop.
        timeval tv {0, 20000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        while (!m_stop) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0)
                continue;
            QByteArray got(1561, '\0');
            int n = 0;
            // A stream may deliver the record in pieces. The loop ends at 1561 bytes, at the end
            // of the stream or on an error.
            while (n < got.size()) {
                const ssize_t r = ::recv(c, got.data() + n, size_t(got.size() - n), 0);
                if (r <= 0)
                    break;
                n += int(r);
            }
            // Cut to what really came, so a short request shows up as a difference instead of
            // being padded with zeros.
            got.truncate(n);
            {
                // Recorded before the reply or the close, so when the client's call returns
                // because of either, the request is already in the list.
                QMutexLocker l(&m_mutex);
                m_requests << got;
            }
            // An empty reply means closing without an answer. MSG_NOSIGNAL turns a client that has
            // already gone into a failed send instead of a SIGPIPE that would end the test
            // program.
            if (!m_reply.isEmpty())
                ::send(c, m_reply.constData(), size_t(m_reply.size()), MSG_NOSIGNAL);
            ::close(c);
        }
        ::close(fd);
    }

    QByteArray m_path;
    QByteArray m_reply;
    // Set on the test thread and read on the server thread.
    std::atomic<bool> m_stop {false};
    QMutex m_mutex;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

class TestServiceRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requestBytes_data();
    void requestBytes();
    void requestRefused_data();
    void requestRefused();
    void replyDecode_data();
    void replyDecode();
    void launchLine();
    void launch_data();
    void launch();
    void execute_data();
    void execute();
    void executeTooLong();
    void launchTooLong();
    void stuckServiceLetsGo();
    void startService_data();
    void startService();

private:
    QTemporaryDir m_dir;
    QString m_socket;
};

void TestServiceRequest::initTestCase()
{
    m_socket = m_dir.filePath("helper.sock");
    // Set once, before the first HelperService is made, and kept for the whole run.
    qputenv("VORLENVPN_HELPER_SOCKET", m_socket.toLocal8Bit());
}

void TestServiceRequest::requestBytes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("launch") << 0 << "\"C:\\VPN\\openvpn.exe\" --config \"C:\\a b.ovpn\"";
    QTest::newRow("execute") << 1 << "route DELETE 0.0.0.0";
    // The last character takes four bytes in UTF-8 and lies outside the basic plane, so it fills
    // two UTF-16 units in the record.
    QTest::newRow("non-latin") << 1 << QString::fromUtf8("\xe2\x82\xac \xc3\xa9 \xf0\x9f\x98\x80");
    QTest::newRow("empty") << 1 << QString();
    // The longest line that fits: 1 + 2 * 779 = 1559 bytes, which leaves the last two for the zero
    // unit.
    QTest::newRow("779-units") << 1 << QString(779, QChar(0x1234));
}

void TestServiceRequest::requestBytes()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    ServiceRequest r;
    r.kind = quint8(kind);
    r.commandLine = line;
    QByteArray rec;
    QVERIFY(r.encode(&rec));
    QCOMPARE(rec.size(), 1561);
    QCOMPARE(int(quint8(rec.at(0))), kind);
    // Built here independently: UTF-16LE from byte 1, then a zero unit, then zeros.
    QByteArray expected(1561, '\0');
    expected[0] = char(kind);
    // The unit 0x1234 at index 0 gives byte 1 = 34 and byte 2 = 12; with 779 units the last one
    // lands in bytes 1557 and 1558.
    for (int i = 0; i < line.size(); ++i) {
        expected[1 + 2 * i] = char(line.at(i).unicode() & 0xff);
        expected[2 + 2 * i] = char(line.at(i).unicode() >> 8);
    }
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(rec.toHex(), expected.toHex());
}

void TestServiceRequest::requestRefused_data()
{
    QTest::addColumn<QString>("line");
    // 780 units would fill the record to its last byte, 1 + 2 * 780 = 1561, with no room for the
    // closing zero unit.
    QTest::newRow("780-units") << QString(780, QLatin1Char('x'));
    QTest::newRow("far-too-long") << QString(5000, QLatin1Char('x'));
    // The line ends at the first zero unit, so the text behind an embedded one would be lost. Such
    // a line is refused, not shortened.
    QTest::newRow("embedded-nul") << QStringLiteral("route DELETE 0.0.0.0") + QChar(0) + QStringLiteral("x");
}

void TestServiceRequest::requestRefused()
{
    QFETCH(QString, line);
    ServiceRequest r;
    r.commandLine = line;
    // A refused encode() has to leave the caller's buffer as it was.
    QByteArray rec("untouched");
    QVERIFY(!r.encode(&rec));
    QCOMPARE(rec, QByteArray("untouched"));
}

void TestServiceRequest::replyDecode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("executed");
    QTest::addColumn<int>("exitCode");
    // Flag 01, then 02 00 00 00 read low byte first, which is exit code 2.
    QTest::newRow("executed-2") << QByteArray::fromHex("0102000000") << true << true << 2;
    QTest::newRow("not-executed") << QByteArray::fromHex("0000000000") << true << false << 0;
    QTest::newRow("any-nonzero-flag") << QByteArray::fromHex("ff00000000") << true << true << 0;
    QTest::newRow("little-endian") << QByteArray::fromHex("0104030201") << true << true << 0x01020304;
    // The exit code is signed: four ff bytes are -1.
    QTest::newRow("negative") << QByteArray::fromHex("01ffffffff") << true << true << -1;
    // A reply is exactly five bytes; this row has one too few and the next one too many.
    QTest::newRow("short") << QByteArray::fromHex("01020000") << false << false << 0;
    QTest::newRow("long") << QByteArray::fromHex("010200000000") << false << false << 0;
}

void TestServiceRequest::replyDecode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(bool, executed);
    QFETCH(int, exitCode);
    ServiceReply r;
    QCOMPARE(ServiceReply::decode(bytes, &r), valid);
    // After a failed decode the fields are not looked at.
    if (valid) {
        QCOMPARE(r.executed, executed);
        QCOMPARE(r.exitCode, exitCode);
    }
}

void TestServiceRequest::launchLine()
{
    // Both paths contain blanks and have to be quoted. Native separators are applied to the
    // program's path, while the configuration path is passed on as given.
    QCOMPARE(HelperService::openVPNCommandLine(QStringLiteral("/opt/Vorlen VPN"),
                                               QStringLiteral("/home/u/My Configs/NL-Shared-UDP.ovpn"), 50123),
             QStringLiteral("\"") + QDir::toNativeSeparators(QStringLiteral("/opt/Vorlen VPN/openvpn.exe"))
                 + QStringLiteral("\" --config \"/home/u/My Configs/NL-Shared-UDP.ovpn\" --management 127.0.0.1 50123 --management-query-passwords"));
}

void TestServiceRequest::launch_data()
{
    QTest::addColumn<int>("serverDelayMs");   // -1: no server at all
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("result");   // HelperOutcome::describe()
    QTest::newRow("reached-at-once") << 0 << QByteArray::fromHex("0100000000") << "ran, exit code 0";
    QTest::newRow("refused-with-code") << 0 << QByteArray::fromHex("0003000000") << "refused (3)";
    // For about 30 ms the path does not exist, so the client's first attempt may fail and it has
    // to try again.
    QTest::newRow("reached-after-retries") << 30 << QByteArray::fromHex("0100000000") << "ran, exit code 0";
    // The retries have to come to an end when no service appears.
    QTest::newRow("never-there") << -1 << QByteArray() << "unreachable";
    QTest::newRow("closed-without-reply") << 0 << QByteArray() << "no reply";
    // One byte and then a close counts the same as no answer at all.
    QTest::newRow("short-reply") << 0 << QByteArray::fromHex("01") << "no reply";
}

void TestServiceRequest::launch()
{
    QFETCH(int, serverDelayMs);
    QFETCH(QByteArray, reply);
    QFETCH(QString, result);
    QScopedPointer<FakeHelper> server;
    if (serverDelayMs >= 0) {
        server.reset(new FakeHelper(m_socket, reply, serverDelayMs));
        // Without a delay the test waits for the socket, so the first attempt can succeed. With a
        // delay it goes on at once, since the missing socket is what that row is about.
        if (serverDelayMs == 0)
            QTRY_VERIFY(QFileInfo::exists(m_socket));
    }
    HelperService service;
    const QString config = QStringLiteral("/tmp/with blank/x.ovpn");
    QCOMPARE(service.launchOpenVPN(config, 50123).describe(), result);
    if (server) {
        const QList<QByteArray> got = server->requests();
        // One request even when no usable reply came: the launch is not sent a second time.
        QCOMPARE(got.size(), 1);
        ServiceRequest expected;
        expected.kind = 0;
        // The expected program path starts from the application's own folder, which is where
        // launchOpenVPN() has to take it from.
        expected.commandLine = HelperService::openVPNCommandLine(QCoreApplication::applicationDirPath(), config, 50123);
        QByteArray rec;
        QVERIFY(expected.encode(&rec));
        QCOMPARE(got.first(), rec);
    }
}

void TestServiceRequest::execute_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("executed");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("executed-exit-2") << true << QByteArray::fromHex("0102000000") << true << 2;
    // A refusal still carries an exit code, so the caller's value is overwritten with 0. Without a
    // valid reply, as in the last two rows, it stays untouched.
    QTest::newRow("refused") << true << QByteArray::fromHex("0000000000") << false << 0;
    // fe ff ff ff, low byte first and signed, is -2.
    QTest::newRow("exit-code-le") << true << QByteArray::fromHex("01feffffff") << true << -2;
    QTest::newRow("no-service-keeps-exit-code") << false << QByteArray() << false << 12345;
    QTest::newRow("no-reply-keeps-exit-code") << true << QByteArray() << false << 12345;
}

void TestServiceRequest::execute()
{
    QFETCH(bool, server);
    QFETCH(QByteArray, reply);
    QFETCH(bool, executed);
    QFETCH(int, exitCode);
    QScopedPointer<FakeHelper> fake;
    if (server) {
        fake.reset(new FakeHelper(m_socket, reply));
        QTRY_VERIFY(QFileInfo::exists(m_socket));
    }
    HelperService service;
    // A start value that no reply in the table contains, so an untouched variable can be told from
    // a written one.
    int code = 12345;
    const QString line = QStringLiteral("route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1");
    // Has to be announced before the call. The test fails if the message does not come, so this
    // also checks the logged text, including the kept 12345 when there was no reply.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("%1 : executed = %2; exitCode = %3")
                                                    .arg(line, executed ? "true" : "false").arg(exitCode)));
    QCOMPARE(service.executeCommand(line, code), executed);
    QCOMPARE(code, exitCode);
    if (fake) {
        QCOMPARE(fake->requests().size(), 1);
        // Byte 0 is the kind, and 1 marks a command to execute, where a launch has 0.
        QCOMPARE(int(fake->requests().first().at(0)), 1);
    }
}

void TestServiceRequest::executeTooLong()
{
    FakeHelper fake(m_socket, QByteArray::fromHex("0100000000"));
    QTRY_VERIFY(QFileInfo::exists(m_socket));
    HelperService service;
    int code = 7;
    QVERIFY(!service.executeCommand(QString(780, QLatin1Char('x')), code));
    QCOMPARE(code, 7);
    QVERIFY(fake.requests().isEmpty());   // refused before anything was sent
}

// A configuration path that makes the launch line overrun the record: the
// launch is refused on this side and nothing reaches the service.
void TestServiceRequest::launchTooLong()
{
    FakeHelper fake(m_socket, QByteArray::fromHex("0100000000"));
    QTRY_VERIFY(QFileInfo::exists(m_socket));
    HelperService service;
    // The path alone has 5 + 800 + 5 = 810 units, already above the 779 that fit.
    const QString config = QStringLiteral("/tmp/") + QString(800, QLatin1Char('c')) + QStringLiteral(".ovpn");
    const HelperOutcome outcome = service.launchOpenVPN(config, 50123);
    QCOMPARE(int(outcome.kind), int(HelperOutcome::Refused));
    QCOMPARE(outcome.refusal, HelperOutcome::kTooLong);
    // Gives the server thread time to record a request if one had been sent after all.
    QTest::qWait(50);
    QVERIFY(fake.requests().isEmpty());
}

// A service that takes the connection and never answers (stuck, or
// stopped in a debugger) costs the caller its time limit, not the window.
void TestServiceRequest::stuckServiceLetsGo()
{
    // No thread is needed here: the kernel completes a connection that waits in the listen queue,
    // so the client connects and then waits for a reply that does not come.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    qstrncpy(a.sun_path, m_socket.toLocal8Bit().constData(), sizeof a.sun_path);
    ::unlink(a.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    QCOMPARE(::listen(fd, 4), 0);   // connections queue; none is ever read
    QElapsedTimer clock;
    clock.start();
    int code = 7;
    QVERIFY(!HelperService().executeCommand(QStringLiteral("route DELETE 0.0.0.0"), code));
    QCOMPARE(code, 7);
    // The time is reported and not checked, so a slow machine cannot fail the test here.
    qInfo("the exchange gave up after %lld ms", clock.elapsed());
    ::close(fd);
    ::unlink(a.sun_path);
}

void TestServiceRequest::startService_data()
{
    QTest::addColumn<bool>("socketAnswers");
    QTest::addColumn<int>("systemctlExit");   // -1: no systemctl on PATH
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("systemctlArgs");
    QTest::newRow("running") << true << 1 << true << QString();
    // No socket appears in this row either: the exit code 0 of systemctl decides the result.
    QTest::newRow("started") << false << 0 << true << "start vorlen-helper.service";
    QTest::newRow("start-fails") << false << 5 << false << "start vorlen-helper.service";
    QTest::newRow("no-systemctl") << false << -1 << false << QString();
}

void TestServiceRequest::startService()
{
    QFETCH(bool, socketAnswers);
    QFETCH(int, systemctlExit);
    QFETCH(bool, result);
    QFETCH(QString, systemctlArgs);
    QTemporaryDir bin;
    const QString record = bin.filePath("args");
    if (systemctlExit >= 0) {
        QFile s(bin.filePath("systemctl"));
        QVERIFY(s.open(QIODevice::WriteOnly));
        // The script writes its arguments to the record file and exits with the row's code. If it
        // is never run, the file does not exist.
        s.write(QStringLiteral("#!/bin/sh\necho \"$*\" > '%1'\nexit %2\n").arg(record).arg(systemctlExit).toLocal8Bit());
        s.close();
        s.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    // The search path is replaced, not extended, so the system's own systemctl cannot be found.
    // The script still runs, as its interpreter is named by a full path.
    qputenv("PATH", bin.path().toLocal8Bit());
    QScopedPointer<FakeHelper> fake;
    if (socketAnswers) {
        fake.reset(new FakeHelper(m_socket, QByteArray()));
        QTRY_VERIFY(QFileInfo::exists(m_socket));
    }
    HelperService service;
    // The name passed in is not the one systemctl receives: the rows expect vorlen-helper.service.
    const bool ok = service.startHelperService(QStringLiteral("VorlenOpenVPNService"));
    // Put back before the checks below, which leave the function when they fail.
    qputenv("PATH", oldPath);
    QCOMPARE(ok, result);
    QFile r(record);
    if (systemctlArgs.isEmpty()) {
        QVERIFY(!r.exists());   // a running service is not started again
    } else {
        QVERIFY(r.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(r.readAll()).trimmed(), systemctlArgs);
    }
}

QTEST_GUILESS_MAIN(TestServiceRequest)
#include "tst_servicerequest.moc"
