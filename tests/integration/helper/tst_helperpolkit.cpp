// The helper with --polkit: callers outside its group are served when polkit
// allows them, and told so when it does not. The real vorlen-helper and the
// real pkcheck run against python3-dbusmock's polkitd on a bus of the test's
// own; throwaway users call it through the program's own client code. Root
// only (CI).
#include "connection/helperservice.h"
#include "log.h"
#include "protection/ipv6protection.h"
#include "protection/webrtcprotection.h"
#include "socketserver.h"
#include "support/testenv.h"
#include "support/throwawayuser.h"

#include <QtTest>

#include <csignal>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char kGroup[] = "users";   // exists on every Debian system
const char kAction[] = "example.vorlenvpn.helper.use";

// What the program sends for a connect and the disconnect after it with
// IPv6, WebRTC and the kill switch on; DNS aside, which in the helper's
// namespace would still reach the host's resolver.
QStringList connectAndDisconnect()
{
    return IPv6Protection::commandLines("No-IPv6", true) + WebRTCProtection::commandLines(true)
        + QStringList{"route DELETE 0.0.0.0", "route ADD 0.0.0.0 mask 0.0.0.0 10.0.2.2"}
        + WebRTCProtection::commandLines(false) + IPv6Protection::commandLines("No-IPv6", false);
}
}

class TstHelperPolkit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void callers_data();
    void callers();
    void loopsHoldUpNobody_data();
    void loopsHoldUpNobody();
    void heldLinesAreCounted_data();
    void heldLinesAreCounted();
    void subordinateUidsRefused_data();
    void subordinateUidsRefused();
    void stalledPolkitHoldsUpNobodyElse_data();
    void stalledPolkitHoldsUpNobodyElse();

private:
    bool startBus(bool withPolkit);
    bool startHelper(bool polkit);
    const testenv::ThrowawayUser &user(const QString &who) const;
    QStringList asUser(const QString &who) const;
    QStringList probeCommand(const QString &who, const QStringList &args);
    QString probe(const QString &who, const QStringList &args);
    QByteArray bus(const QStringList &args);
    QByteArray polkitCalls() const;

    std::unique_ptr<testenv::ThrowawayUser> m_member;
    std::unique_ptr<testenv::ThrowawayUser> m_member2;
    std::unique_ptr<testenv::ThrowawayUser> m_outsider;
    std::vector<std::unique_ptr<testenv::ThrowawayUser>> m_moreOutsiders;   // "outsider1", ...
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_socket;
    QString m_busAddress;
    QProcess m_bus;
    QProcess m_polkit;
    QProcess m_helper;
};

void TstHelperPolkit::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    if (!::getgrnam(kGroup))
        QSKIP("needs the group 'users'");
    if (!QFileInfo::exists("/usr/bin/pkcheck") || QStandardPaths::findExecutable("dbus-daemon").isEmpty()
        || QProcess::execute("/usr/bin/python3", {"-c", "import dbusmock"}) != 0)
        QSKIP("needs pkcheck (polkitd), dbus-daemon and python3-dbusmock");
    m_member.reset(new testenv::ThrowawayUser(QStringLiteral("vpkm"), {QString::fromLatin1(kGroup)}));
    m_member2.reset(new testenv::ThrowawayUser(QStringLiteral("vpkn"), {QString::fromLatin1(kGroup)}));
    m_outsider.reset(new testenv::ThrowawayUser(QStringLiteral("vpko")));
    QVERIFY(m_member->isValid() && m_member2->isValid() && m_outsider->isValid());
}

void TstHelperPolkit::cleanupTestCase()
{
    m_member.reset();
    m_member2.reset();
    m_outsider.reset();
    m_moreOutsiders.clear();
}

void TstHelperPolkit::init()
{
    m_dir.reset(new QTemporaryDir(QStringLiteral("/tmp/vorlen-polkit-test-%1-XXXXXX").arg(::getpid())));
    QVERIFY(m_dir->isValid());
    QCOMPARE(::chmod(m_dir->path().toLocal8Bit().constData(), 0755), 0);
    m_socket = m_dir->filePath("run/VorlenOpenVPNService");
}

void TstHelperPolkit::cleanup()
{
    for (QProcess *p : {&m_helper, &m_polkit, &m_bus}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished();
        }
    }
    if (QTest::currentTestFailed())
        qWarning().noquote() << "helper output:\n" << m_helper.readAll();
    m_dir.reset();
}

QByteArray TstHelperPolkit::bus(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress);
    p.setProcessEnvironment(env);
    p.start("dbus-send", QStringList{"--system", "--print-reply"} + args);
    p.waitForFinished();
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// A private "system" bus that anybody may use, with the polkitd mock on it.
bool TstHelperPolkit::startBus(bool withPolkit)
{
    const QString conf = m_dir->filePath("bus.conf");
    const QString socket = m_dir->filePath("bus-socket");
    QFile f(conf);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("<busconfig><type>system</type><listen>unix:path=%1</listen>"
                           "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>")
                .arg(socket).toUtf8());
    f.close();
    m_busAddress = "unix:path=" + socket;
    m_bus.start("dbus-daemon", {"--nofork", "--config-file=" + conf});
    for (int i = 0; i < 300 && !QFileInfo::exists(socket); ++i)
        QThread::msleep(10);
    if (!withPolkit)
        return QFileInfo::exists(socket);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress);
    m_polkit.setProcessEnvironment(env);
    m_polkit.start("/usr/bin/python3", {"-m", "dbusmock", "--template", "polkitd", "--system",
                                        "-l", m_dir->filePath("polkit.log")});
    for (int i = 0; i < 500; ++i) {
        if (bus({"--dest=org.freedesktop.DBus", "/", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.freedesktop.PolicyKit1"}).contains("boolean true"))
            return true;
        QThread::msleep(10);
    }
    return false;
}

bool TstHelperPolkit::startHelper(bool polkit)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLENVPN_HELPER_STATE_DIR", m_dir->filePath("state"));
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress);
    env.remove("NOTIFY_SOCKET");
    m_helper.setProcessEnvironment(env);
    m_helper.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{"--pdeathsig", "TERM", "--", "unshare", "--net", "--", qEnvironmentVariable("VORLEN_HELPER"),
                     "--socket", m_socket, "--group", kGroup, "--openvpn", "/bin/false"};
    if (polkit)
        args << "--polkit";
    m_helper.start("setpriv", args);
    const mode_t want = polkit ? 0666 : 0660;
    for (int i = 0; i < 500; ++i) {
        struct stat st {};
        if (::stat(m_socket.toLocal8Bit().constData(), &st) == 0 && (st.st_mode & 0777) == want)
            return true;
        if (m_helper.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(10);
    }
    return false;
}

const testenv::ThrowawayUser &TstHelperPolkit::user(const QString &who) const
{
    if (who.startsWith(QLatin1String("outsider")) && who.size() > 8)
        return *m_moreOutsiders.at(std::size_t(who.mid(8).toInt() - 1));
    return who == QLatin1String("member") ? *m_member : who == QLatin1String("member2") ? *m_member2 : *m_outsider;
}

QStringList TstHelperPolkit::asUser(const QString &who) const
{
    if (who == QLatin1String("root"))
        return {"--reuid=0", "env", "USER=root"};
    // The environment of a login of that user: the texts name them.
    return user(who).setpriv() + QStringList{"env", "USER=" + user(who).name()};
}

// setpriv's arguments that run the probe as who, from a copy every user may run.
QStringList TstHelperPolkit::probeCommand(const QString &who, const QStringList &args)
{
    const QString copy = m_dir->filePath("probe");
    if (!QFileInfo::exists(copy))
        QFile::copy(qEnvironmentVariable("VORLEN_HELPER_PROBE"), copy);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    return asUser(who) + QStringList{"VORLENVPN_HELPER_SOCKET=" + m_socket, copy} + args;
}

QString TstHelperPolkit::probe(const QString &who, const QStringList &args)
{
    QString out;
    testenv::run("setpriv", probeCommand(who, args), &out, 30000);
    return out.trimmed();
}

QByteArray TstHelperPolkit::polkitCalls() const
{
    QFile log(m_dir->filePath("polkit.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

void TstHelperPolkit::callers_data()
{
    QTest::addColumn<bool>("polkitOption");
    QTest::addColumn<bool>("polkitRuns");
    QTest::addColumn<QString>("allowed");   // the action the mock grants
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("served");
    QTest::addColumn<bool>("asked");        // whether polkit was consulted
    QTest::newRow("allowed") << true << true << kAction << "outsider" << true << true;
    QTest::newRow("other-action-allowed") << true << true << "org.example.other" << "outsider" << false << true;
    QTest::newRow("no-polkit-on-the-bus") << true << false << QString() << "outsider" << false << false;
    QTest::newRow("member-not-asked") << true << true << QString() << "member" << true << false;
    QTest::newRow("root-not-asked") << true << true << QString() << "root" << true << false;
    QTest::newRow("member-without-option") << false << true << QString() << "member" << true << false;
    // Without --polkit the socket stays the group's: polkit's yes changes nothing.
    QTest::newRow("without-option") << false << true << kAction << "outsider" << false << false;
}

void TstHelperPolkit::callers()
{
    QFETCH(bool, polkitOption);
    QFETCH(bool, polkitRuns);
    QFETCH(QString, allowed);
    QFETCH(QString, who);
    QFETCH(bool, served);
    QFETCH(bool, asked);
    QVERIFY(startBus(polkitRuns));
    if (!allowed.isEmpty())
        QVERIFY(!bus({"--dest=org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                      "org.freedesktop.DBus.Mock.SetAllowed", "array:string:" + allowed}).isEmpty());
    QVERIFY(startHelper(polkitOption));

    // What the program tells this user at start-up and after a connect: nothing
    // when served, else the group to join, naming them.
    const QString told = probe(who, {"access"});
    if (served) {
        QCOMPARE(told, QStringLiteral("reachable"));
    } else {
        QVERIFY2(told.contains(QStringLiteral("usermod -aG %1 %2").arg(kGroup, m_outsider->name()))
                     && told.contains(QStringLiteral("log out and in again")),
                 qPrintable(told));
    }
    // A request the grammar refuses (not allowed, code 2): a reply at all
    // shows the caller was let in, and nothing changes even in the helper's
    // namespace. A refused caller is told so (code 6), or cannot connect.
    const QString reply = probe(who, {"raw", "1", "not a command"});
    QCOMPARE(reply, served ? "reply=0002000000" : polkitOption ? "reply=0006000000" : "denied");
    const QByteArray log = m_helper.peek(1 << 20);
    if (!served && polkitOption) {
        QTRY_VERIFY(m_helper.peek(1 << 20).contains("refused caller uid " + QByteArray::number(m_outsider->uid())));
        // Turned away before its record was read.
        QVERIFY(!log.contains("not a command"));
    }

    const QByteArray calls = polkitCalls();
    QCOMPARE(calls.contains("CheckAuthorization"), asked);
    if (asked) {
        // Named by pid, start time and uid, for the helper's action, with no
        // interaction allowed (flags 0).
        QVERIFY2(calls.contains("'unix-process'") && calls.contains("'start-time'")
                     && calls.contains("dbus.Int32(" + QByteArray::number(m_outsider->uid()))
                     && calls.contains(QByteArray("\"") + kAction + "\" {} 0 "),
                 calls.constData());
    }
}

void TstHelperPolkit::loopsHoldUpNobody_data()
{
    QTest::addColumn<QStringList>("flooders");
    QTest::addColumn<QStringList>("flood");   // %launch: a launch of the first flooder's
    QTest::addColumn<QString>("answered");
    QTest::addColumn<QString>("logged");   // %1: the uid
    QTest::addColumn<int>("lines");        // at most, per flooder
    QTest::addColumn<QString>("again");
    // An outsider polkit refuses opens more connections than the helper
    // reads at once, each with a request: none is read, each is answered
    // (refused, or busy beyond the places of one uid), polkit is not asked
    // for each.
    QTest::newRow("outsider-connections")
        << QStringList{"outsider"} << QStringList{"flood", "80", "route DELETE 0.0.0.0"}
        << "^refused=([1-9][0-9]*) busy=[0-9]+ other=0$" << "uid %1 pid " << 3 << "reply=0006000000";
    // A member sends records the grammar refuses, one after the other, for
    // 3 s (some thousands a second): each is answered at once.
    QTest::newRow("member-refused-records")
        << QStringList{"member"} << QStringList{"loop", "3000", "not a command"}
        << "^executed=0 refused=([1-9][0-9]{2,}) other=0$" << "refused from uid %1:" << 6 << "reply=0002000000";
    // Two members run an allowed command in a loop for 3 s (some hundreds
    // each): every one runs and is answered, but past the burst their lines
    // come at the steady rate.
    QTest::newRow("members-allowed-commands")
        << QStringList{"member", "member2"} << QStringList{"loop", "3000", "route DELETE 0.0.0.0"}
        << "^executed=([1-9][0-9]{2,}) refused=0 other=0$" << "uid %1:"
        << int(helper::kCallerLinesBurst + 3000 / helper::kCallerLinesIntervalMs + 2)
        << "reply=0101000000";
    // A member launches OpenVPN again and again, each launch ending the one
    // before (three lines each); beyond the cap on processes still ending
    // a launch is answered busy.
    QTest::newRow("member-launches")
        << QStringList{"member"} << QStringList{"loop", "3000", "%launch", "0"}
        << "^executed=([1-9][0-9]{2,}) refused=0 other=[0-9]+$" << "uid %1:"
        << int(helper::kCallerLinesBurst + 3000 / helper::kCallerLinesIntervalMs + 2)
        << "reply=0100000000";
}

void TstHelperPolkit::loopsHoldUpNobody()
{
    // Callers in a loop hold up nobody: a member's allowed request is
    // served meanwhile, and another caller's connect and disconnect are
    // logged line for line.
    QFETCH(QStringList, flooders);
    QFETCH(QStringList, flood);
    QFETCH(QString, answered);
    QFETCH(QString, logged);
    QFETCH(int, lines);
    QFETCH(QString, again);
    QVERIFY(startBus(true));
    QVERIFY(startHelper(true));
    // A configuration the check lets through, the flooder's own.
    const QString config = m_dir->filePath("client.ovpn");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("client\ndev tun\nremote 127.0.0.1 1194\n") > 0);
    file.close();
    QCOMPARE(::chown(QFile::encodeName(config).constData(), user(flooders.first()).uid(), 0), 0);
    flood.replaceInStrings("%launch", HelperService::openVPNCommandLine(QCoreApplication::applicationDirPath(), config, 7505));
    std::vector<std::unique_ptr<QProcess>> flooding;
    for (const QString &who : flooders) {
        flooding.emplace_back(new QProcess);
        flooding.back()->start("setpriv", probeCommand(who, flood));
    }
    for (const auto &p : flooding) {
        QVERIFY(p->waitForStarted());
        QVERIFY2(p->waitForReadyRead(20000) && p->readAllStandardOutput().contains("sent"),
                 p->readAllStandardError().constData());
    }
    QVERIFY(probe("member", {"raw", "1", "route DELETE 0.0.0.0"}).startsWith("reply=01"));
    for (const QString &line : connectAndDisconnect())
        QVERIFY(probe("root", {"raw", "1", line}).startsWith("reply=01"));
    for (const auto &p : flooding) {
        p->write("\n");
        p->closeWriteChannel();
    }
    for (const auto &p : flooding) {
        QVERIFY(p->waitForFinished(30000));
        const QByteArray answers = p->readAllStandardOutput().trimmed();
        QVERIFY2(QRegularExpression(answered).match(QString::fromLatin1(answers)).hasMatch(), answers.constData());
    }
    QVERIFY(!m_helper.peek(1 << 20).contains("uid " + QByteArray::number(m_outsider->uid()) + ": \"route DELETE"));
    QVERIFY2(polkitCalls().count("CheckAuthorization") <= 10, polkitCalls().constData());

    // Nor a log line for each: past a burst a few a second for the uid, and
    // the next line counts those left out, so a loop cannot push the
    // service past the journal's rate limit and silence its log.
    for (const QString &who : flooders) {
        const QByteArray line = logged.arg(user(who).uid()).toUtf8();
        QTRY_VERIFY(m_helper.peek(1 << 20).contains(line));
        const QByteArray log = m_helper.peek(1 << 20);
        QVERIFY2(log.count(line) <= lines, log.constData());
    }
    // The other caller's lines are all there, what the tools report
    // naming the caller too.
    QStringList expected{"uid 0: route DELETE 0.0.0.0: 0 default route(s) deleted"};
    for (const QString &line : connectAndDisconnect())
        expected << "uid 0: \"" + line + "\": executed = true";
    const auto missing = [&] {
        const QString log = QString::fromUtf8(m_helper.peek(1 << 20));
        for (const QString &line : expected)
            if (!log.contains(line))
                return line;
        return QString();
    };
    QTRY_COMPARE(missing(), QString());
    QTRY_VERIFY(probe(flooders.first(), {"raw", flood.value(3, "1"), flood.at(2)}) == again
                && m_helper.peek(1 << 20).contains("more of this uid's since the last line"));
}

void TstHelperPolkit::heldLinesAreCounted_data()
{
    QTest::addColumn<QString>("line");      // sent in a loop, then once more
    QTest::addColumn<QString>("answered");  // the loop's answers, \1 how many
    QTest::addColumn<QString>("logged");    // %1: the uid
    QTest::addColumn<int>("linesEach");
    QTest::addColumn<bool>("helperStops");  // right after the last answer
    // A member spends the burst with commands, then the last one runs
    // after its lines are held back and the member stops: the lines left
    // out are still counted, naming the uid, also when the helper stops.
    for (const bool stops : {false, true}) {
        const char *when = stops ? "-helper-stops" : "-helper-runs";
        QTest::newRow(QByteArray("commands-that-ran") + when)
            << "route DELETE 0.0.0.0" << "^executed=([1-9][0-9]{2,}) refused=0 other=0$" << "uid %1: " << 2 << stops;
        QTest::newRow(QByteArray("refused-records") + when)
            << "not a command" << "^executed=0 refused=([1-9][0-9]{2,}) other=0$" << "refused from uid %1:" << 1 << stops;
    }
}

void TstHelperPolkit::heldLinesAreCounted()
{
    QFETCH(QString, line);
    QFETCH(QString, answered);
    QFETCH(QString, logged);
    QFETCH(int, linesEach);
    QFETCH(bool, helperStops);
    QVERIFY(startBus(true));
    QVERIFY(startHelper(true));
    QProcess loop;
    loop.start("setpriv", probeCommand("member", {"loop", "1500", line}));
    QVERIFY(loop.waitForStarted());
    QVERIFY(loop.waitForReadyRead(20000) && loop.readAllStandardOutput().contains("sent"));
    loop.write("\n");
    loop.closeWriteChannel();
    QVERIFY(loop.waitForFinished(30000));
    const QRegularExpressionMatch m = QRegularExpression(answered).match(QString::fromLatin1(loop.readAllStandardOutput().trimmed()));
    QVERIFY(m.hasMatch());
    QVERIFY(probe("member", {"raw", "1", line}).startsWith("reply="));
    const int sent = m.captured(1).toInt() + 1;
    if (helperStops) {
        m_helper.terminate();
        QVERIFY(m_helper.waitForFinished(10000));
    }
    // Each line the member's requests wrote, or the count of those left
    // out in the member's next line or one of its own.
    const QString uid = QString::number(m_member->uid());
    const auto accounted = [&] {
        const QRegularExpression held("\\(and ([0-9]+) more of this uid's since the last line\\)$");
        const QRegularExpression count("^vorlen-helper: uid " + uid + ": ([0-9]+) more of this uid's since the last line, held back");
        int n = 0;
        for (const QString &l : QString::fromUtf8(m_helper.peek(1 << 24)).split('\n')) {
            const QRegularExpressionMatch c = count.match(l);
            const QRegularExpressionMatch h = held.match(l);
            if (c.hasMatch())
                n += c.captured(1).toInt();
            else if (l.contains(logged.arg(uid)))
                n += 1 + (h.hasMatch() ? h.captured(1).toInt() : 0);
        }
        return n;
    };
    QTRY_COMPARE(accounted(), sent * linesEach);
    // A line of its own counted what the member's last lines left out.
    QVERIFY(QRegularExpression("uid " + uid + ": [0-9]+ more of this uid's since the last line, held back").match(QString::fromUtf8(m_helper.peek(1 << 24))).hasMatch());
}

void TstHelperPolkit::subordinateUidsRefused_data()
{
    QTest::addColumn<bool>("polkitOption");
    QTest::newRow("group-socket") << false;
    QTest::newRow("polkit") << true;
}

void TstHelperPolkit::subordinateUidsRefused()
{
    // A member runs processes under the uids useradd gave them in
    // /etc/subuid, as newuidmap lets them in a user namespace of their own,
    // each still holding the group: enough of them to hold every place,
    // each uid as many as it may, sending nothing. None is served; root
    // is, and the refusals are logged as the member's, within its
    // allowance.
    QFETCH(bool, polkitOption);
    const auto range = [this] {
        QFile subuid("/etc/subuid");
        if (subuid.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : subuid.readAll().split('\n')) {
                const QList<QByteArray> f = line.split(':');
                if (f.size() == 3 && f[0] == m_member->name().toUtf8())
                    return uid_t(f[1].toUInt());
            }
        }
        return uid_t(0);
    };
    // A system user gets none from useradd; userdel removes it with the
    // member. Far above the ranges useradd gives, one per test process.
    const uid_t wanted = 1500000000u + uid_t(::getpid() % 100000) * 16;
    for (int attempt = 0; !range() && attempt < 50; ++attempt) {
        if (QProcess::execute("usermod", {"--add-subuids", QStringLiteral("%1-%2").arg(wanted).arg(wanted + 15),
                                          m_member->name()}) != 0)
            QThread::msleep(100);
    }
    const uid_t first = range();
    QVERIFY(first);
    QVERIFY(startBus(true));
    QVERIFY(startHelper(polkitOption));
    const QString gid = QString::number(::getgrnam(kGroup)->gr_gid);
    const int uids = helper::SocketServer::kMaxConnections / helper::SocketServer::kMaxConnectionsPerCaller + 1;
    std::vector<std::unique_ptr<QProcess>> holding;
    for (int i = 0; i < uids; ++i) {
        holding.emplace_back(new QProcess);
        probeCommand("root", {});   // the probe's copy
        holding.back()->start("setpriv", QStringList{"--reuid=" + QString::number(first + uid_t(i)), "--regid=" + gid,
                                                     "--groups=" + gid, "env", "VORLENVPN_HELPER_SOCKET=" + m_socket,
                                                     m_dir->filePath("probe"), "hold",
                                                     QString::number(helper::SocketServer::kMaxConnectionsPerCaller)});
    }
    for (const auto &p : holding)
        QVERIFY2(p->waitForReadyRead(20000) && p->readAllStandardOutput().contains("sent"), p->readAllStandardError().constData());
    QCOMPARE(probe("root", {"raw", "1", "not a command"}), QStringLiteral("reply=0002000000"));
    for (const auto &p : holding) {
        p->write("\n");
        p->closeWriteChannel();
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->readAllStandardOutput().trimmed(),
                 QByteArray("refused=") + QByteArray::number(helper::SocketServer::kMaxConnectionsPerCaller) + " busy=0 other=0");
    }
    const QByteArray refused = "a subordinate uid of uid " + QByteArray::number(m_member->uid());
    QTRY_VERIFY(m_helper.peek(1 << 20).contains(refused));
    const QByteArray log = m_helper.peek(1 << 20);
    QVERIFY2(log.count(refused) <= 3, log.constData());
}

void TstHelperPolkit::stalledPolkitHoldsUpNobodyElse_data()
{
    QTest::addColumn<int>("outsiders");     // distinct uids
    QTest::addColumn<int>("connections");   // each, at once
    QTest::newRow("one-outsider") << 1 << 1;
    // Enough of them to take every place, each uid as many as it may.
    QTest::newRow("outsiders-past-the-cap")
        << helper::SocketServer::kMaxConnections / helper::SocketServer::kMaxConnectionsPerCaller + 1
        << helper::SocketServer::kMaxConnectionsPerCaller;
}

void TstHelperPolkit::stalledPolkitHoldsUpNobodyElse()
{
    // polkit stops answering (here: stopped; an attacker could keep it busy)
    // while outsiders wait for its verdict: a member is served meanwhile,
    // outsiders past the places kept for polkit's callers are answered
    // busy at once, and the others are refused once polkit's time is up.
    QFETCH(int, outsiders);
    QFETCH(int, connections);
    while (int(m_moreOutsiders.size()) < outsiders - 1) {
        m_moreOutsiders.emplace_back(new testenv::ThrowawayUser(QStringLiteral("vpk%1o").arg(m_moreOutsiders.size() + 1)));
        QVERIFY(m_moreOutsiders.back()->isValid());
    }
    QVERIFY(startBus(true));
    QVERIFY(startHelper(true));
    const auto pkcheckRuns = [this] {
        for (const QFileInfo &proc : QDir("/proc").entryInfoList({"[0-9]*"}, QDir::Dirs)) {
            QFile stat(proc.filePath() + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const int close = line.lastIndexOf(')');
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            if (line.contains("(pkcheck)") && fields.value(1).toLongLong() == m_helper.processId())
                return true;
        }
        return false;
    };
    QCOMPARE(::kill(pid_t(m_polkit.processId()), SIGSTOP), 0);
    auto resume = qScopeGuard([this] { ::kill(pid_t(m_polkit.processId()), SIGCONT); });
    std::vector<std::unique_ptr<QProcess>> waiting;
    for (int i = 0; i < outsiders; ++i) {
        waiting.emplace_back(new QProcess);
        const QString who = i ? QStringLiteral("outsider%1").arg(i) : QStringLiteral("outsider");
        waiting.back()->start("setpriv", probeCommand(who, {"flood", QString::number(connections), "not a command"}));
    }
    for (const auto &p : waiting)
        QVERIFY2(p->waitForReadyRead(20000) && p->readAllStandardOutput().contains("sent"), p->readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(pkcheckRuns(), 10000);
    QCOMPARE(probe("member", {"raw", "1", "not a command"}), QStringLiteral("reply=0002000000"));
    int refused = 0, busy = 0;
    for (const auto &p : waiting) {
        p->write("\n");
        p->closeWriteChannel();
        QVERIFY(p->waitForFinished(20000));
        const QRegularExpressionMatch m = QRegularExpression("^refused=([0-9]+) busy=([0-9]+) other=0$")
                                              .match(QString::fromLatin1(p->readAllStandardOutput().trimmed()));
        QVERIFY(m.hasMatch());
        refused += m.captured(1).toInt();
        busy += m.captured(2).toInt();
    }
    const int asking = qMin(outsiders * connections, int(helper::SocketServer::kMaxAskingPolkit));
    QCOMPARE(refused, asking);
    QCOMPARE(busy, outsiders * connections - asking);
    // The member's request was done with while the outsiders still waited.
    const QByteArray memberServed = "refused from uid " + QByteArray::number(m_member->uid()) + ":";
    const QByteArray outsiderRefused = "refused caller uid ";
    QTRY_VERIFY(m_helper.peek(1 << 20).contains(outsiderRefused));
    const QByteArray log = m_helper.peek(1 << 20);
    QVERIFY2(log.contains(memberServed) && log.indexOf(outsiderRefused) > log.indexOf(memberServed), log.constData());
    if (busy)
        QVERIFY(log.contains(QByteArray::number(helper::SocketServer::kMaxAskingPolkit) + " waiting for polkit)"));
    // polkit said nothing, so no refusal may say that it said no: those
    // whose turn came after their deadline were never even asked.
    QVERIFY2(!log.contains("polkit did not allow it"), log.constData());
    QVERIFY(log.contains("polkit did not answer in time"));
}

QTEST_GUILESS_MAIN(TstHelperPolkit)
#include "tst_helperpolkit.moc"
