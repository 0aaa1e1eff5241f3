// The helper daemon as a real process on a temporary socket: records,
// caller checks, the launch policy and its children. Root only (CI).
#include "connection/helperservice.h"
#include "connection/servicerequest.h"
#include "testenv.h"
#include "throwawayuser.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kGroup[] = "users";   // exists on every Debian system; nobody is not in it

QByteArray recordFor(quint8 kind, const QString &line)
{
    ServiceRequest r;
    r.kind = kind;
    r.commandLine = line;
    QByteArray rec;
    if (!r.encode(&rec))
        qFatal("test line does not fit");
    return rec;
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

bool processAlive(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    // A zombie still answers kill(0); it is not running any more.
    const QString stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(QLatin1Char(')'));
    return close > 0 && stat.mid(close + 2, 1) != QLatin1String("Z");
}

// Children of pid that have ended but were not reaped.
int zombieChildren(qint64 pid)
{
    int n = 0;
    for (const QString &e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QString stat = readAll(QStringLiteral("/proc/%1/stat").arg(e));
        const int close = stat.lastIndexOf(QLatin1Char(')'));
        if (close < 0)
            continue;
        const QStringList f = stat.mid(close + 2).split(QLatin1Char(' '));
        if (f.size() > 1 && f[0] == QLatin1String("Z") && f[1].toLongLong() == pid)
            ++n;
    }
    return n;
}

} // namespace

class TestHelperDaemon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void malformedRecords_data();
    void malformedRecords();
    void tricklingCallerCutOff();
    void slowCallersHoldUpNobodyElse();
    void executeThroughGrammar_data();
    void executeThroughGrammar();
    void callers_data();
    void callers();
    void launchRefused_data();
    void launchRefused();
    void launchRunsConfiguredOpenVPN_data();
    void launchRunsConfiguredOpenVPN();
    void readinessNotified();
    void childrenReapedAndEnded_data();
    void childrenReapedAndEnded();

private:
    bool startHelper(const QString &binaryEnv, const QString &openvpn = QStringLiteral("/bin/false"),
                     const QString &notifySocket = QString());
    QByteArray exchangeRaw(const QByteArray &bytes, bool shutdownWrite);
    QString writeRecorder(bool linger);
    // Where the recorder (run as the OpenVPN user) writes what it saw.
    QString outPath(const QString &name) const { return m_dir->filePath(QStringLiteral("out/") + name); }
    QString writeConfig(const QString &name, const QByteArray &text, uid_t owner = 0);
    QString probe(const QStringList &setprivArgs, const QStringList &args);

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_socket;
    QString m_rootOnly;   // a 0600 root file OpenVPN must not be able to read
    QProcess m_helper;
    QScopedPointer<testenv::ThrowawayUser> m_openvpnUser;
};

// Folders left by a run that was killed (its pid is gone) are removed.
void TestHelperDaemon::initTestCase()
{
    const QDir tmp(QStringLiteral("/tmp"));
    for (const QString &e : tmp.entryList({QStringLiteral("vorlen-helper-test-*")}, QDir::Dirs)) {
        const QString pid = e.section(QLatin1Char('-'), 3, 3);
        if (!pid.isEmpty() && !QFileInfo::exists(QStringLiteral("/proc/") + pid))
            QDir(tmp.filePath(e)).removeRecursively();
    }
    QString why;
    if (testenv::canUseNetns(&why)) {
        m_openvpnUser.reset(new testenv::ThrowawayUser(QStringLiteral("vtovpn")));
        QVERIFY(m_openvpnUser->isValid());
    }
}

void TestHelperDaemon::cleanupTestCase()
{
    m_openvpnUser.reset();
}

void TestHelperDaemon::init()
{
    VORLEN_REQUIRE_NETNS();
    if (!::getgrnam(kGroup))
        QSKIP("needs the group 'users'");
    m_dir.reset(new QTemporaryDir(QStringLiteral("/tmp/vorlen-helper-test-%1-XXXXXX").arg(::getpid())));
    QVERIFY(m_dir->isValid());
    // Other users (nobody) must reach the socket folder and the probe.
    QCOMPARE(::chmod(m_dir->path().toLocal8Bit().constData(), 0755), 0);
    m_socket = m_dir->filePath(QStringLiteral("run/VorlenOpenVPNService"));
    qputenv("VORLENVPN_HELPER_SOCKET", m_socket.toLocal8Bit());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    QCOMPARE(::chown(outPath(QString()).toLocal8Bit().constData(), m_openvpnUser->uid(), m_openvpnUser->gid()), 0);
    m_rootOnly = m_dir->filePath(QStringLiteral("root-only"));
    QFile secret(m_rootOnly);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret\n");
    secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void TestHelperDaemon::cleanup()
{
    testenv::endProcess(m_helper);
    if (QTest::currentTestFailed())
        qWarning().noquote() << "helper output:\n" << m_helper.readAll();
    m_dir.reset();
}

bool TestHelperDaemon::startHelper(const QString &binaryEnv, const QString &openvpn, const QString &notifySocket)
{
    const QString binary = qEnvironmentVariable(qPrintable(binaryEnv));
    if (binary.isEmpty())
        return false;
    m_helper.setProcessChannelMode(QProcess::MergedChannels);
    // The helper restores saved system state at start-up: point it at an
    // empty state folder and give it a network namespace of its own (gone
    // with the process), so whatever it does never reaches the host.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLENVPN_HELPER_STATE_DIR"), m_dir->filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    if (!notifySocket.isEmpty())
        env.insert(QStringLiteral("NOTIFY_SOCKET"), notifySocket);
    m_helper.setProcessEnvironment(env);
    // --pdeathsig: should this test be killed, the helper stops too (and
    // ends its children) instead of serving on from a stale folder.
    m_helper.start(QStringLiteral("setpriv"), {"--pdeathsig", "TERM", "--", "unshare", "--net", "--", binary,
                                               "--socket", m_socket, "--group", kGroup, "--openvpn", openvpn,
                                               "--openvpn-user", m_openvpnUser->name()});
    if (!m_helper.waitForStarted())
        return false;
    for (int i = 0; i < 500 && !QFileInfo::exists(m_socket); ++i) {
        if (m_helper.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(10);
    }
    // Mode and owner are set right after bind: wait for the mode.
    for (int i = 0; i < 100; ++i) {
        struct stat st {};
        if (::stat(m_socket.toLocal8Bit().constData(), &st) == 0 && (st.st_mode & 0777) == 0660)
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Sends bytes as root; returns whatever reply came (empty when closed).
QByteArray TestHelperDaemon::exchangeRaw(const QByteArray &bytes, bool shutdownWrite)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    qstrncpy(a.sun_path, m_socket.toLocal8Bit().constData(), sizeof a.sun_path);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        ::close(fd);
        return "connect-failed";
    }
    if (!bytes.isEmpty())
        ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    if (shutdownWrite)
        ::shutdown(fd, SHUT_WR);
    timeval tv {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    QByteArray reply;
    char buf[64];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        reply.append(buf, int(n));
    ::close(fd);
    return reply;
}

QString TestHelperDaemon::writeRecorder(bool linger)
{
    const QString d = outPath(QString()).chopped(1);
    const QString path = m_dir->filePath(QStringLiteral("fake-openvpn"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("#!/bin/sh\n"
                           "d='%1'\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/argv\"\n"
                           "tr '\\0' '\\n' < /proc/$$/environ > \"$d/env\"\n"
                           "grep -E '^(Uid|Cap(Inh|Prm|Eff|Bnd|Amb)|NoNewPrivs):' /proc/$$/status | tr -s '\\t ' ' ' > \"$d/status\"\n"
                           "cat /dev/fd/3 > \"$d/config\"\n"
                           "if cat '%3' > /dev/null 2>&1; then echo read > \"$d/rootfile\"; else echo refused > \"$d/rootfile\"; fi\n"
                           "echo $$ > \"$d/pid.tmp\" && mv \"$d/pid.tmp\" \"$d/pid\"\n"
                           "%2\n")
                .arg(d, linger ? QStringLiteral("exec sleep 300") : QStringLiteral("exit 0"), m_rootOnly)
                .toLocal8Bit());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    return path;
}

QString TestHelperDaemon::writeConfig(const QString &name, const QByteArray &text, uid_t owner)
{
    const QString path = m_dir->filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    if (::chown(path.toLocal8Bit().constData(), owner, owner == 0 ? 0 : 65534) != 0)
        qFatal("chown");
    return path;
}

QString TestHelperDaemon::probe(const QStringList &setprivArgs, const QStringList &args)
{
    // Copied where nobody can read and run it, whatever the build folder allows.
    const QString copy = m_dir->filePath(QStringLiteral("probe"));
    if (!QFileInfo::exists(copy))
        QFile::copy(qEnvironmentVariable("VORLEN_HELPER_PROBE"), copy);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QString out;
    QStringList argv = setprivArgs;
    argv << "env" << ("VORLENVPN_HELPER_SOCKET=" + m_socket) << copy << args;
    testenv::run(QStringLiteral("setpriv"), argv, &out, 30000);
    return out.trimmed();
}

// executed = 0, with the refusal code (servicerecords.h) as exit code.
static const QByteArray kBadRecord = QByteArray::fromHex("0001000000");
static const QByteArray kNotAllowed = QByteArray::fromHex("0002000000");
static const QByteArray kConfigRefused = QByteArray::fromHex("0003000000");

void TestHelperDaemon::malformedRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("shutdownWrite");
    QTest::addColumn<QString>("logged");
    const QByteArray ok = recordFor(1, QStringLiteral("route DELETE 0.0.0.0"));
    QByteArray noTerm(1561, 'x');
    noTerm[0] = 1;
    QByteArray badUtf16 = recordFor(1, QStringLiteral("ab"));
    badUtf16[1] = char(0x00);
    badUtf16[2] = char(0xd8);   // a lone high surrogate, then 'b'
    QByteArray kind7 = ok;
    kind7[0] = 7;
    // The program's access check: answered, and no line about it.
    QTest::newRow("nothing") << QByteArray() << true << "";
    QTest::newRow("short") << ok.left(100) << true << "100 of 1561 bytes";
    QTest::newRow("short-then-silent") << ok.left(1560) << false << "1560 of 1561 bytes";
    QTest::newRow("long") << ok + QByteArray(439, 'y') << false << "longer than 1561 bytes";
    QTest::newRow("no-terminator") << noTerm << false << "without terminator";
    QTest::newRow("bad-utf16") << badUtf16 << false << "not valid UTF-16";
    QTest::newRow("unknown-kind") << kind7 << false << "unknown request kind 7";
}

void TestHelperDaemon::malformedRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, shutdownWrite);
    QFETCH(QString, logged);
    QVERIFY(startHelper(QStringLiteral("VORLEN_HELPER_FAKE")));
    QCOMPARE(exchangeRaw(bytes, shutdownWrite).toHex(), kBadRecord.toHex());
    // Still serving, and the next request is handled on its own.
    QCOMPARE(exchangeRaw(recordFor(1, QStringLiteral("route DELETE 0.0.0.0")), false).toHex(),
             QByteArray("0129000000"));   // 40 + RouteDeleteDefault (1)
    QCOMPARE(m_helper.state(), QProcess::Running);
    if (logged.isEmpty()) {
        // The next request's line comes after any line about this one.
        QTRY_VERIFY(m_helper.peek(1 << 20).contains("\"route DELETE 0.0.0.0\": executed"));
        QVERIFY(!m_helper.peek(1 << 20).contains("bad request"));
        return;
    }
    QTRY_VERIFY(m_helper.peek(1 << 20).contains(logged.toUtf8()));
}

// A caller that sends its record a byte at a time, each well inside the
// read limit, is still cut off once the limit for the whole record is up,
// and the service goes on serving.
void TestHelperDaemon::tricklingCallerCutOff()
{
    QVERIFY(startHelper(QStringLiteral("VORLEN_HELPER_FAKE")));
    const QByteArray record = recordFor(1, QStringLiteral("route DELETE 0.0.0.0"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    qstrncpy(a.sun_path, m_socket.toLocal8Bit().constData(), sizeof a.sun_path);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // At 200 ms a byte the whole record would take over five minutes; the
    // answer has to come long before the 60th byte.
    QByteArray reply;
    int sent = 0;
    for (; sent < 60 && reply.isEmpty(); ++sent) {
        if (::send(fd, record.constData() + sent, 1, MSG_NOSIGNAL) != 1)
            break;
        QThread::msleep(200);
        char buf[16];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            reply.append(buf, int(n));
        else if (n == 0)
            break;
    }
    ::close(fd);
    QVERIFY2(sent < 60, "the helper waited for a trickling caller");
    QCOMPARE(reply.toHex(), kBadRecord.toHex());
    QTRY_VERIFY(m_helper.peek(1 << 20).contains(QStringLiteral("of 1561 bytes").toUtf8()));
    QCOMPARE(exchangeRaw(record, false).toHex(), QByteArray("0129000000"));
}

// Callers that connect and then send a byte and fall silent hold up nobody
// else: another member is answered while they all still wait for their
// deadline, and one uid gets only so many connections at a time.
void TestHelperDaemon::slowCallersHoldUpNobodyElse()
{
    QVERIFY(startHelper(QStringLiteral("VORLEN_HELPER_FAKE")));
    const QByteArray record = recordFor(1, QStringLiteral("route DELETE 0.0.0.0"));
    QVector<int> slow;
    for (int i = 0; i < 20; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        qstrncpy(a.sun_path, m_socket.toLocal8Bit().constData(), sizeof a.sun_path);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        // One turned away as busy may already be closed by the helper: its
        // reply is still there to read, only this byte cannot go.
        const ssize_t sent = ::send(fd, record.constData(), 1, MSG_NOSIGNAL);
        QVERIFY2(sent == 1 || errno == EPIPE || errno == ECONNRESET, qPrintable(QString::fromLocal8Bit(strerror(errno))));
        slow << fd;
    }
    QElapsedTimer clock;
    clock.start();
    const QString gid = QString::number(::getgrnam(kGroup)->gr_gid);
    QCOMPARE(probe({"--reuid=65534", "--regid=65534", "--groups=" + gid}, {"raw", "1", "route DELETE 0.0.0.0"}),
             QStringLiteral("reply=0129000000"));
    const qint64 servedMs = clock.elapsed();
    // Those past the per-uid limit were turned away at once; the others are
    // still waiting: the member did not queue behind them.
    int waiting = 0, busy = 0;
    for (const int fd : qAsConst(slow)) {
        char buf[8];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EAGAIN)
            ++waiting;
        else if (n == 5 && QByteArray(buf, 5).toHex() == "0004000000")
            ++busy;
        ::close(fd);
    }
    qInfo("another member answered after %lld ms beside 20 silent connections (%d waiting, %d turned away)",
          servedMs, waiting, busy);
    QCOMPARE(waiting, 8);
    QCOMPARE(busy, 12);
}

void TestHelperDaemon::executeThroughGrammar_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("executed");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("route-add") << "route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1" << true << 42;
    QTest::newRow("negative-exit-code") << "route ADD 0.0.0.0 mask 0.0.0.0 10.9.8.7" << true << -3;
    QTest::newRow("netsh") << "netsh advfirewall firewall add rule name=\"No-WebRTC\" dir=out action=block protocol=UDP localport=3478,19302"
                           << true << 44;
    QTest::newRow("unparsed") << "route ADD 0.0.0.0 mask 0.0.0.0 10.0.0.1; id" << false << 99;
    QTest::newRow("unknown") << "cmd /c del C:\\x" << false << 99;
}

void TestHelperDaemon::executeThroughGrammar()
{
    QFETCH(QString, line);
    QFETCH(bool, executed);
    QFETCH(int, exitCode);
    QVERIFY(startHelper(QStringLiteral("VORLEN_HELPER_FAKE")));
    HelperService client;
    int code = 99;
    QCOMPARE(client.executeCommand(line, code), executed);
    QCOMPARE(code, executed ? exitCode : int(servicerecords::REFUSED_NOT_ALLOWED));   // a refusal answers with its code
}

void TestHelperDaemon::callers_data()
{
    QTest::addColumn<QStringList>("setpriv");
    QTest::addColumn<bool>("openSocket");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("refusalLogged");
    const QStringList nobody{"--reuid=65534", "--regid=65534"};
    const QString gid = QString::number(::getgrnam(kGroup) ? ::getgrnam(kGroup)->gr_gid : 100);
    QTest::newRow("nobody-socket-mode") << (nobody + QStringList{"--clear-groups"}) << false << "denied" << false;
    QTest::newRow("nobody-check") << (nobody + QStringList{"--clear-groups"}) << true << "reply=0006000000" << true;
    QTest::newRow("group-member") << (nobody + QStringList{"--groups=" + gid}) << false << "reply=0129000000" << false;
    QStringList many;
    for (int g = 1000; g < 1100; ++g)
        many << QString::number(g);
    QTest::newRow("group-member-among-100") << (nobody + QStringList{"--groups=" + many.join(',') + ',' + gid})
                                            << false << "reply=0129000000" << false;
    QTest::newRow("primary-group") << QStringList{"--reuid=65534", "--regid=" + gid, "--clear-groups"} << false
                                   << "reply=0129000000" << false;
    QTest::newRow("root") << QStringList{"--reuid=0"} << false << "reply=0129000000" << false;
}

void TestHelperDaemon::callers()
{
    QFETCH(QStringList, setpriv);
    QFETCH(bool, openSocket);
    QFETCH(QString, result);
    QFETCH(bool, refusalLogged);
    QVERIFY(startHelper(QStringLiteral("VORLEN_HELPER_FAKE")));
    // With the socket opened to all, only the peer-credential check stands
    // between the caller and the service.
    if (openSocket)
        QCOMPARE(::chmod(m_socket.toLocal8Bit().constData(), 0666), 0);
    QCOMPARE(probe(setpriv, {"raw", "1", "route DELETE 0.0.0.0"}), result);
    if (refusalLogged)
        QTRY_VERIFY(m_helper.peek(1 << 20).contains("refused caller uid 65534"));
}

static const QByteArray kConfig = "client\ndev tun\nremote 10.0.0.1 1194\nauth-user-pass\n<ca>\nx\n</ca>\n";

void TestHelperDaemon::launchRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("plugin") << "plugin" << "directive 'plugin' is not allowed" << kConfigRefused;
    QTest::newRow("up") << "up" << "directive 'up' is not allowed" << kConfigRefused;
    QTest::newRow("symlink") << "symlink" << "symlink" << kConfigRefused;
    QTest::newRow("relative") << "relative" << "not absolute" << kConfigRefused;
    QTest::newRow("other-owner") << "other-owner" << "not by the caller" << kConfigRefused;
    QTest::newRow("extra-option") << "extra-option" << "option not accepted" << kNotAllowed;
}

void TestHelperDaemon::launchRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, logged);
    QFETCH(QByteArray, reply);
    const QString recorder = writeRecorder(false);
    QVERIFY(startHelper(QStringLiteral("VORLEN_HELPER"), recorder));
    QString config = writeConfig("good.ovpn", kConfig);
    QString line;
    if (kind == "plugin")
        config = writeConfig("p.ovpn", kConfig + "plugin /usr/lib/x.so\n");
    else if (kind == "up")
        config = writeConfig("u.ovpn", kConfig + "up /bin/sh\n");
    else if (kind == "symlink")
        QVERIFY(QFile::link(config, config = m_dir->filePath("link.ovpn")));
    else if (kind == "relative")
        config = "good.ovpn";
    else if (kind == "other-owner")
        config = writeConfig("nobody.ovpn", kConfig, 65534);
    line = HelperService::openVPNCommandLine("/opt/vorlen", config, 50123);
    if (kind == "extra-option")
        line += " --up /bin/sh";
    QCOMPARE(exchangeRaw(recordFor(0, line), false).toHex(), reply.toHex());
    QTRY_VERIFY(m_helper.peek(1 << 20).contains(logged.toUtf8()));
    QVERIFY(m_helper.peek(1 << 20).contains("launch refused"));
    QVERIFY(!QFileInfo::exists(outPath("argv")));   // nothing ran
}

void TestHelperDaemon::launchRunsConfiguredOpenVPN_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::newRow("root-caller") << false;
    QTest::newRow("group-member-own-config") << true;
}

void TestHelperDaemon::launchRunsConfiguredOpenVPN()
{
    QFETCH(bool, asNobody);
    const QString recorder = writeRecorder(false);
    QVERIFY(startHelper(QStringLiteral("VORLEN_HELPER"), recorder));
    const QString config = writeConfig("with blank.ovpn", kConfig, asNobody ? 65534 : 0);
    if (asNobody) {
        const QString gid = QString::number(::getgrnam(kGroup)->gr_gid);
        QCOMPARE(probe({"--reuid=65534", "--regid=65534", "--groups=" + gid}, {"launch", config, "50123"}),
                 QStringLiteral("ran, exit code 0"));
    } else {
        HelperService client;
        QCOMPARE(client.launchOpenVPN(config, 50123).describe(), QStringLiteral("ran, exit code 0"));
    }
    QTRY_VERIFY(QFileInfo::exists(outPath("pid")));
    // Not the program named in the line: the configured one, with the
    // checked configuration on fd 3 and nothing inherited from the caller.
    // The management interface is a Unix socket in the caller's folder,
    // for the caller alone.
    const QString folder = m_dir->filePath(QStringLiteral("run/%1").arg(asNobody ? 65534 : 0));
    QCOMPARE(readAll(outPath("argv")).split('\n', Qt::SkipEmptyParts),
             (QStringList{"--config", "/dev/fd/3", "--script-security", "1", "--persist-tun", "--nobind", "--suppress-timestamps",
                          "--management", "/proc/self/fd/4/management.50123", "unix",
                          "--management-client-user", asNobody ? "nobody" : "root", "--management-query-passwords"}));
    QCOMPARE(readAll(outPath("env")).split('\n', Qt::SkipEmptyParts),
             QStringList{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
    QCOMPARE(readAll(outPath("config")).toLocal8Bit(), kConfig);
    // OpenVPN's user, CAP_NET_ADMIN (bit 12) and nothing else, no way to
    // gain more: a root-only file stays closed to it.
    const QString uid = QString::number(m_openvpnUser->uid());
    QCOMPARE(readAll(outPath("status")).split('\n', Qt::SkipEmptyParts),
             (QStringList{"Uid: " + uid + " " + uid + " " + uid + " " + uid, "CapInh: 0000000000001000",
                          "CapPrm: 0000000000001000", "CapEff: 0000000000001000", "CapBnd: 0000000000001000",
                          "CapAmb: 0000000000001000", "NoNewPrivs: 1"}));
    QCOMPARE(readAll(outPath("rootfile")).trimmed(), QStringLiteral("refused"));
    struct stat st {};
    QCOMPARE(::stat(folder.toLocal8Bit().constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(asNobody ? 65534 : 0));
    QCOMPARE(st.st_gid, m_openvpnUser->gid());
    QCOMPARE(st.st_mode & 07777, mode_t(0770));
}

// The unit is Type=notify: systemctl start returns once the socket listens.
void TestHelperDaemon::readinessNotified()
{
    const QByteArray path = m_dir->filePath(QStringLiteral("notify")).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    qstrncpy(a.sun_path, path.constData(), sizeof a.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    timeval tv {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    QVERIFY(startHelper(QStringLiteral("VORLEN_HELPER"), QStringLiteral("/bin/false"), QString::fromLocal8Bit(path)));
    char buf[64] = {};
    const ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
    ::close(fd);
    QCOMPARE(QByteArray(buf, int(qMax<ssize_t>(n, 0))), QByteArray("READY=1"));
}

void TestHelperDaemon::childrenReapedAndEnded_data()
{
    QTest::addColumn<int>("stopSignal");
    QTest::newRow("helper-stops") << int(SIGTERM);
    QTest::newRow("helper-killed") << int(SIGKILL);
}

void TestHelperDaemon::childrenReapedAndEnded()
{
    QFETCH(int, stopSignal);
    // First a child that exits at once: it must be reaped, not left a zombie.
    QVERIFY(startHelper(QStringLiteral("VORLEN_HELPER"), writeRecorder(false)));
    const QString config = writeConfig("c.ovpn", kConfig);
    HelperService client;
    QVERIFY(client.launchOpenVPN(config, 40001).ran());
    QTRY_VERIFY(QFileInfo::exists(outPath("pid")));
    QTRY_VERIFY(m_helper.peek(1 << 20).contains("ended: exit code 0"));
    QCOMPARE(zombieChildren(m_helper.processId()), 0);
    m_helper.terminate();
    QVERIFY(m_helper.waitForFinished(10000));
    QFile::remove(outPath("pid"));

    // Then one that keeps running: it ends with the helper.
    QVERIFY(startHelper(QStringLiteral("VORLEN_HELPER"), writeRecorder(true)));
    QVERIFY(client.launchOpenVPN(config, 40002).ran());
    QTRY_VERIFY(QFileInfo::exists(outPath("pid")));
    const qint64 child = readAll(outPath("pid")).trimmed().toLongLong();
    QVERIFY(child > 0);
    QTRY_VERIFY(processAlive(child));
    ::kill(pid_t(m_helper.processId()), stopSignal);
    QVERIFY(m_helper.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(child), 10000);
    if (stopSignal == SIGTERM)
        QVERIFY(!QFileInfo::exists(m_socket));   // removed on the way out
}

QTEST_GUILESS_MAIN(TestHelperDaemon)
#include "tst_helperdaemon.moc"
