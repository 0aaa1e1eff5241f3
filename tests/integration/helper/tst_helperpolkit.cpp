// The helper with --polkit: callers outside its group are served when polkit
// allows them. The real vorlen-helper and the real pkcheck run against
// python3-dbusmock's polkitd on a bus of the test's own. Root only (CI).
#include "testenv.h"

#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char kGroup[] = "users";   // exists on every Debian system; nobody is not in it
const char kAction[] = "example.vorlenvpn.helper.use";
const QStringList kNobody{"--reuid=65534", "--regid=65534", "--clear-groups"};
}

class TstHelperPolkit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void callers_data();
    void callers();

private:
    bool startBus(bool withPolkit);
    bool startHelper(bool polkit);
    QString probe(const QStringList &setpriv);
    QByteArray bus(const QStringList &args);

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_socket;
    QString m_busAddress;
    QProcess m_bus;
    QProcess m_polkit;
    QProcess m_helper;
};

void TstHelperPolkit::init()
{
    VORLEN_REQUIRE_NETNS();
    if (!::getgrnam(kGroup))
        QSKIP("needs the group 'users'");
    if (!QFileInfo::exists("/usr/bin/pkcheck") || QStandardPaths::findExecutable("dbus-daemon").isEmpty()
        || QProcess::execute("/usr/bin/python3", {"-c", "import dbusmock"}) != 0)
        QSKIP("needs pkcheck (polkitd), dbus-daemon and python3-dbusmock");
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

// A request the grammar refuses (not allowed, code 2): a reply at all shows
// the caller was let in, and nothing changes even in the helper's namespace.
QString TstHelperPolkit::probe(const QStringList &setpriv)
{
    const QString copy = m_dir->filePath("probe");
    if (!QFileInfo::exists(copy))
        QFile::copy(qEnvironmentVariable("VORLEN_HELPER_PROBE"), copy);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QString out;
    testenv::run("setpriv", setpriv + QStringList{"env", "VORLENVPN_HELPER_SOCKET=" + m_socket, copy, "raw", "1",
                                                 "not a command"},
                 &out, 30000);
    return out.trimmed();
}

void TstHelperPolkit::callers_data()
{
    QTest::addColumn<bool>("polkitOption");
    QTest::addColumn<bool>("polkitRuns");
    QTest::addColumn<QString>("allowed");   // the action the mock grants
    QTest::addColumn<QStringList>("setpriv");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("asked");        // whether polkit was consulted
    const QString gid = QString::number(::getgrnam(kGroup) ? ::getgrnam(kGroup)->gr_gid : 100);
    const QStringList member{"--reuid=65534", "--regid=65534", "--groups=" + gid};
    QTest::newRow("allowed") << true << true << kAction << kNobody << "reply=0002000000" << true;
    QTest::newRow("other-action-allowed") << true << true << "org.example.other" << kNobody << "io-failed" << true;
    QTest::newRow("no-polkit-on-the-bus") << true << false << QString() << kNobody << "io-failed" << false;
    QTest::newRow("member-not-asked") << true << true << QString() << member << "reply=0002000000" << false;
    QTest::newRow("root-not-asked") << true << true << QString() << QStringList{"--reuid=0"} << "reply=0002000000"
                                    << false;
    // Without --polkit the socket stays the group's: polkit's yes changes nothing.
    QTest::newRow("without-option") << false << true << kAction << kNobody << "denied" << false;
}

void TstHelperPolkit::callers()
{
    QFETCH(bool, polkitOption);
    QFETCH(bool, polkitRuns);
    QFETCH(QString, allowed);
    QFETCH(QStringList, setpriv);
    QFETCH(QString, result);
    QFETCH(bool, asked);
    QVERIFY(startBus(polkitRuns));
    if (!allowed.isEmpty())
        QVERIFY(!bus({"--dest=org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                      "org.freedesktop.DBus.Mock.SetAllowed", "array:string:" + allowed}).isEmpty());
    QVERIFY(startHelper(polkitOption));
    QCOMPARE(probe(setpriv), result);
    if (result != "denied" && !result.startsWith("reply"))
        QTRY_VERIFY(m_helper.peek(1 << 20).contains("refused caller uid 65534"));

    QFile log(m_dir->filePath("polkit.log"));
    const QByteArray calls = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    QCOMPARE(calls.contains("CheckAuthorization"), asked);
    if (asked) {
        // Named by pid, start time and uid, for the helper's action, with no
        // interaction allowed (flags 0).
        QVERIFY2(calls.contains("'unix-process'") && calls.contains("'start-time'")
                     && calls.contains("dbus.Int32(65534") && calls.contains(QByteArray("\"") + kAction + "\" {} 0 "),
                 calls.constData());
    }
}

QTEST_GUILESS_MAIN(TstHelperPolkit)
#include "tst_helperpolkit.moc"
