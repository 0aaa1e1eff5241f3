// The helper with --polkit: callers outside its group are served when polkit
// allows them, and told so when it does not. The real vorlen-helper and the
// real pkcheck run against python3-dbusmock's polkitd on a bus of the test's
// own; throwaway users call it through the program's own client code. Root
// only (CI).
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
    void refusedCallerHoldsNoPlace_data();
    void refusedCallerHoldsNoPlace();
    void stalledPolkitHoldsUpNobodyElse();

private:
    bool startBus(bool withPolkit);
    bool startHelper(bool polkit);
    QStringList asUser(const QString &who) const;
    QStringList probeCommand(const QString &who, const QStringList &args);
    QString probe(const QString &who, const QStringList &args);
    QByteArray bus(const QStringList &args);
    QByteArray polkitCalls() const;

    std::unique_ptr<testenv::ThrowawayUser> m_member;
    std::unique_ptr<testenv::ThrowawayUser> m_outsider;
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
    m_outsider.reset(new testenv::ThrowawayUser(QStringLiteral("vpko")));
    QVERIFY(m_member->isValid() && m_outsider->isValid());
}

void TstHelperPolkit::cleanupTestCase()
{
    m_member.reset();
    m_outsider.reset();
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

QStringList TstHelperPolkit::asUser(const QString &who) const
{
    if (who == QLatin1String("root"))
        return {"--reuid=0", "env", "USER=root"};
    const testenv::ThrowawayUser &user = who == QLatin1String("member") ? *m_member : *m_outsider;
    // The environment of a login of that user: the texts name them.
    return user.setpriv() + QStringList{"env", "USER=" + user.name()};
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

void TstHelperPolkit::refusedCallerHoldsNoPlace_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QStringList>("flood");
    QTest::addColumn<QString>("answered");
    QTest::addColumn<QString>("logged");   // %1: the uid
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("again");
    // An outsider polkit refuses opens more connections than the helper
    // reads at once, each with a request: none is read, each is answered
    // (refused, or busy beyond the places of one uid), polkit is not asked
    // for each.
    QTest::newRow("outsider-connections")
        << "outsider" << QStringList{"flood", "80", "route DELETE 0.0.0.0"}
        << "^refused=([1-9][0-9]*) busy=[0-9]+ other=0$" << "uid %1 pid " << 3 << "reply=0006000000";
    // A member sends records the grammar refuses, one after the other, for
    // 3 s (some thousands a second): each is answered at once.
    QTest::newRow("member-refused-records")
        << "member" << QStringList{"loop", "3000", "not a command"}
        << "^executed=0 refused=([1-9][0-9]{2,}) other=0$" << "refused from uid %1:" << 6 << "reply=0002000000";
}

void TstHelperPolkit::refusedCallerHoldsNoPlace()
{
    // A caller turned away in a loop holds up nobody: a member's allowed
    // request is served meanwhile.
    QFETCH(QString, who);
    QFETCH(QStringList, flood);
    QFETCH(QString, answered);
    QFETCH(QString, logged);
    QFETCH(int, lines);
    QFETCH(QString, again);
    QVERIFY(startBus(true));
    QVERIFY(startHelper(true));
    const testenv::ThrowawayUser &flooder = who == QLatin1String("member") ? *m_member : *m_outsider;
    QProcess flooding;
    flooding.start("setpriv", probeCommand(who, flood));
    QVERIFY(flooding.waitForStarted());
    QVERIFY2(flooding.waitForReadyRead(20000) && flooding.readAllStandardOutput().contains("sent"),
             flooding.readAllStandardError().constData());
    QVERIFY(probe("member", {"raw", "1", "route DELETE 0.0.0.0"}).startsWith("reply=01"));
    flooding.write("\n");
    flooding.closeWriteChannel();
    QVERIFY(flooding.waitForFinished(30000));
    const QByteArray answers = flooding.readAllStandardOutput().trimmed();
    QVERIFY2(QRegularExpression(answered).match(QString::fromLatin1(answers)).hasMatch(), answers.constData());
    QVERIFY(!m_helper.peek(1 << 20).contains("uid " + QByteArray::number(m_outsider->uid()) + ": \"route DELETE"));
    QVERIFY2(polkitCalls().count("CheckAuthorization") <= 10, polkitCalls().constData());

    // Nor a log line for each: one a second for the uid, and the next line
    // counts those left out, so a loop cannot push the service past the
    // journal's rate limit and silence its log.
    const QByteArray line = logged.arg(flooder.uid()).toUtf8();
    QTRY_VERIFY(m_helper.peek(1 << 20).contains(line));
    const QByteArray log = m_helper.peek(1 << 20);
    QVERIFY2(log.count(line) <= lines, log.constData());
    QTRY_VERIFY(probe(who, {"raw", "1", "not a command"}) == again
                && m_helper.peek(1 << 20).contains("more of this uid's since the last line"));
}

void TstHelperPolkit::stalledPolkitHoldsUpNobodyElse()
{
    // polkit stops answering (here: stopped; an attacker could keep it busy)
    // while an outsider waits for its verdict: a member is served meanwhile,
    // and the outsider is refused once polkit's time is up.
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
    QProcess outsider;
    outsider.start("setpriv", probeCommand("outsider", {"raw", "1", "not a command"}));
    QTRY_VERIFY_WITH_TIMEOUT(pkcheckRuns(), 10000);
    QCOMPARE(probe("member", {"raw", "1", "not a command"}), QStringLiteral("reply=0002000000"));
    QVERIFY(outsider.waitForFinished(10000));
    QCOMPARE(outsider.readAllStandardOutput().trimmed(), QByteArray("reply=0006000000"));
    // The member's request was done with while the outsider still waited.
    const QByteArray memberServed = "refused from uid " + QByteArray::number(m_member->uid()) + ":";
    const QByteArray outsiderRefused = "refused caller uid " + QByteArray::number(m_outsider->uid());
    QTRY_VERIFY(m_helper.peek(1 << 20).contains(outsiderRefused));
    const QByteArray log = m_helper.peek(1 << 20);
    QVERIFY2(log.contains(memberServed) && log.indexOf(outsiderRefused) > log.indexOf(memberServed), log.constData());
}

QTEST_GUILESS_MAIN(TstHelperPolkit)
#include "tst_helperpolkit.moc"
