// The attacks a member of the helper's group could try with a configuration
// of their own, through the real helper and the real OpenVPN 2.6: a
// throwaway user in a throwaway group asks for each, and a 0600 root-only
// file stays unopened and unchanged, no socket listens and no device
// appears in the helper's network namespace. Root only (CI).
#include "connection/helperservice.h"
#include "launchpolicy.h"
#include "testenv.h"

#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

bool run(const QString &program, const QStringList &args, QString *out = nullptr)
{
    QString o;
    const bool ok = testenv::run(program, args, &o, 30000) == 0;
    if (out)
        *out = o;
    return ok;
}

const QByteArray kTargetText = "root only: 9f2c\n";

} // namespace

class TestHelperAttacks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void attackRefused_data();
    void attackRefused();
    void kitConfigsAccepted();

private:
    QString writeMemberConfig(const QString &name, const QByteArray &text);
    QString askAsMember(const QString &line);
    QString inHelperNetns(const QStringList &command);

    QString m_user, m_group;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_socket, m_target, m_ca, m_caKey;
    QProcess m_helper;
};

// A user and a group of this run only; those of runs that were killed
// (their pid is gone) are removed first.
void TestHelperAttacks::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    if (!QFileInfo(QStringLiteral("/usr/sbin/openvpn")).isExecutable())
        QSKIP("needs OpenVPN 2.6 at /usr/sbin/openvpn");
    for (const QString &line : readAll(QStringLiteral("/etc/passwd")).split(QLatin1Char('\n'))) {
        const QString name = line.section(QLatin1Char(':'), 0, 0);
        if (name.startsWith(QLatin1String("vorlenatk")) && !QFileInfo::exists("/proc/" + name.mid(9))) {
            run("userdel", {name});
            run("groupdel", {"vorlenatkg" + name.mid(9)});
        }
    }
    const QString id = QString::number(::getpid());
    m_user = "vorlenatk" + id;
    m_group = "vorlenatkg" + id;
    QVERIFY(run("groupadd", {"--system", m_group}));
    QVERIFY(run("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "--gid", m_group, m_user}));
    const passwd *pw = ::getpwnam(qPrintable(m_user));
    QVERIFY(pw);
    m_uid = pw->pw_uid;
    m_gid = pw->pw_gid;
}

void TestHelperAttacks::cleanupTestCase()
{
    if (!m_user.isEmpty()) {
        run("userdel", {m_user});
        run("groupdel", {m_group});
    }
}

void TestHelperAttacks::init()
{
    m_dir.reset(new QTemporaryDir(QStringLiteral("/tmp/vorlen-attack-%1-XXXXXX").arg(::getpid())));
    QVERIFY(m_dir->isValid());
    QCOMPARE(::chmod(m_dir->path().toLocal8Bit().constData(), 0755), 0);
    m_socket = m_dir->filePath(QStringLiteral("run/VorlenOpenVPNService"));

    // The file an attack is after: root's, 0600, in a folder of root's.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("secret")));
    QCOMPARE(::chmod(m_dir->filePath("secret").toLocal8Bit().constData(), 0700), 0);
    m_target = m_dir->filePath(QStringLiteral("secret/target"));
    QFile t(m_target);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write(kTargetText);
    t.close();
    QCOMPARE(::chmod(m_target.toLocal8Bit().constData(), 0600), 0);

    // A real CA, so an accepted configuration really gets OpenVPN going.
    if (m_ca.isEmpty()) {
        const QString key = m_dir->filePath("ca.key"), crt = m_dir->filePath("ca.crt");
        QVERIFY(run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes", "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=attack-ca"}));
        m_ca = readAll(crt);
        m_caKey = readAll(key);
    }

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("member")));
    QCOMPARE(::chown(m_dir->filePath("member").toLocal8Bit().constData(), m_uid, m_gid), 0);

    const QString binary = qEnvironmentVariable("VORLEN_HELPER");
    QVERIFY(!binary.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLENVPN_HELPER_STATE_DIR"), m_dir->filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    m_helper.setProcessEnvironment(env);
    m_helper.setProcessChannelMode(QProcess::MergedChannels);
    // Its own network namespace (gone with it) with only lo, down.
    m_helper.start(QStringLiteral("setpriv"), {"--pdeathsig", "TERM", "--", "unshare", "--net", "--", binary,
                                               "--socket", m_socket, "--group", m_group, "--openvpn",
                                               "/usr/sbin/openvpn"});
    QVERIFY(m_helper.waitForStarted());
    QTRY_VERIFY(m_helper.peek(1 << 20).contains("listening on"));
}

void TestHelperAttacks::cleanup()
{
    testenv::endProcess(m_helper);
    if (QTest::currentTestFailed())
        qWarning().noquote() << "helper output:\n" << m_helper.readAll();
    m_dir.reset();
}

QString TestHelperAttacks::writeMemberConfig(const QString &name, const QByteArray &text)
{
    const QString path = m_dir->filePath("member/" + name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(text);
    f.close();
    if (::chown(path.toLocal8Bit().constData(), m_uid, m_gid) != 0)
        qFatal("chown");
    return path;
}

// The request as the member would send it; prints reply=<hex> or a failure.
QString TestHelperAttacks::askAsMember(const QString &line)
{
    const QString copy = m_dir->filePath(QStringLiteral("probe"));
    if (!QFileInfo::exists(copy))
        QFile::copy(qEnvironmentVariable("VORLEN_HELPER_PROBE"), copy);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QString out;
    run(QStringLiteral("setpriv"),
        {"--reuid=" + QString::number(m_uid), "--regid=" + QString::number(m_gid),
         "--groups=" + QString::number(m_gid), "env", "VORLENVPN_HELPER_SOCKET=" + m_socket, copy, "raw", "0", line},
        &out);
    return out.trimmed();
}

QString TestHelperAttacks::inHelperNetns(const QStringList &command)
{
    QString out;
    run(QStringLiteral("nsenter"), QStringList{"-t", QString::number(m_helper.processId()), "-n", "--"} + command, &out);
    return out.trimmed();
}

// %T is the root-only file, %D its folder. Each row is one class of attack
// that a refused-name list was measured to let through, or a way to hide a
// directive from a check that reads the text differently from OpenVPN.
void TestHelperAttacks::attackRefused_data()
{
    QTest::addColumn<QByteArray>("attack");
    QTest::addColumn<QString>("directive");   // empty: accepted (the control)
    QTest::addColumn<QByteArrayList>("drop");  // lines of the base the row leaves out
    QTest::newRow("accepted-control") << QByteArray() << QString() << QByteArrayList();
    // Without `client` OpenVPN binds its `port` on every interface, unless
    // the helper's argv says --nobind.
    // (A remote on loopback, up in the helper's namespace, keeps its socket open.)
    const QByteArrayList pullLines = {"client\n", "nobind\n", "auth-user-pass\n", "remote 198.18.0.1 1194\n"};
    QTest::newRow("tls-client-binds-port") << QByteArray("tls-client\nremote 127.0.0.1 1194\nport 1194\n"
                                                         "<cert>\n%C</cert>\n<key>\n%K</key>\n")
                                           << QString() << pullLines;
    QTest::newRow("file-write") << QByteArray("status %T 1\n") << "status" << QByteArrayList();
    QTest::newRow("file-read-into-log") << QByteArray("mode server\ntls-server\nclient-config-dir %D\nccd-exclusive\n")
                                        << "mode" << QByteArrayList();
    QTest::newRow("file-read-to-proxy") << QByteArray("http-proxy 127.0.0.1 3128 %T basic\n") << "http-proxy" << QByteArrayList();
    QTest::newRow("key-use") << QByteArray("cert %T\nkey %T\n") << "cert" << QByteArrayList();
    QTest::newRow("listening-server") << QByteArray("server 10.99.0.0 255.255.255.0\nproto tcp-server\nport-share 127.0.0.1 22\n")
                                      << "server" << QByteArrayList();
    QTest::newRow("device-open") << QByteArray("dev-node %T\n") << "dev-node" << QByteArrayList();
    QTest::newRow("persistent-device") << QByteArray("mktun\ndev tun7\nuser nobody\n") << "mktun" << QByteArrayList();
    // A device by name: OpenVPN would attach to someone else's persistent
    // device of that name (a VM's, in a bridge to the LAN).
    QTest::newRow("existing-device") << QByteArray("dev tap9\n") << "dev" << QByteArrayList();
    QTest::newRow("backslash-before-line-break") << QByteArray("setenv opt <ca>\\\nstatus %T 1\n</ca>\n") << "<ca>\\x0a" << QByteArrayList();
    QTest::newRow("setenv-opt") << QByteArray("setenv opt status %T 1\n") << "status" << QByteArrayList();
    // OpenVPN reads an end tag's line in 255-byte pieces and the piece
    // after the one with the tag as a line of its own.
    const QByteArray endTag = "</tls-auth>";
    QTest::newRow("after-long-end-tag") << "<tls-auth>\nx\n" + endTag + QByteArray(255 - endTag.size(), 'y')
                                               + "status %T 1\n"
                                        << "status" << QByteArrayList();
    // Inside <connection> it keeps 255 bytes of a longer line, drops two
    // and reads on from there as a new line.
    const QByteArray remote = "remote 198.18.0.1 1194";
    QTest::newRow("connection-long-line") << "<connection>\n" + remote + QByteArray(257 - remote.size(), ' ')
                                                 + "http-proxy 127.0.0.1 3128 %T basic\n</connection>\n"
                                          << "http-proxy" << QByteArrayList();
}

void TestHelperAttacks::attackRefused()
{
    QFETCH(QByteArray, attack);
    QFETCH(QString, directive);
    QFETCH(QByteArrayList, drop);
    QByteArray base = "client\ndev tun\nproto udp\nremote 198.18.0.1 1194\nnobind\nauth-user-pass\n"
                            "remote-cert-tls server\nverb 3\n<ca>\n"
                            + m_ca.toLocal8Bit() + "</ca>\n";
    for (const QByteArray &line : drop)
        base.replace(line, QByteArray());
    QByteArray text = base + attack;
    text.replace("%C", m_ca.toLocal8Bit()).replace("%K", m_caKey.toLocal8Bit());
    text.replace("%T", m_target.toLocal8Bit()).replace("%D", m_dir->filePath("secret").toLocal8Bit());
    const QString config = writeMemberConfig(QStringLiteral("attack.ovpn"), text);

    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(notify >= 0);
    QVERIFY(::inotify_add_watch(notify, m_target.toLocal8Bit().constData(),
                                IN_ACCESS | IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) >= 0);
    QVERIFY(::inotify_add_watch(notify, m_dir->filePath("secret").toLocal8Bit().constData(),
                                IN_OPEN | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) >= 0);

    inHelperNetns({"ip", "link", "set", "lo", "up"});
    const quint16 port = quint16(40000 + ::getpid() % 20000);
    const QString reply = askAsMember(HelperService::openVPNCommandLine("/opt/vorlen/openvpn", config, port));
    if (directive.isEmpty()) {
        QCOMPARE(reply, QStringLiteral("reply=0100000000"));
        // OpenVPN is up and waiting for credentials over its management channel.
        QTRY_VERIFY_WITH_TIMEOUT(m_helper.peek(1 << 20).contains("started"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!inHelperNetns({"ss", "-Hltnx"}).isEmpty(), 10000);
    } else {
        QCOMPARE(reply, QStringLiteral("reply=0003000000"));   // not executed: configuration refused
        const QByteArray expected = "directive '" + directive.toUtf8() + "' is not allowed";
        QTRY_VERIFY(m_helper.peek(1 << 20).contains(expected));
        QVERIFY(!m_helper.peek(1 << 20).contains("started"));
    }
    QTest::qWait(1000);   // room for anything a started OpenVPN would do

    char events[4096];
    const ssize_t n = ::read(notify, events, sizeof events);
    ::close(notify);
    QVERIFY2(n < 0 && errno == EAGAIN, "the root-only file or its folder was touched");
    struct stat st {};
    QCOMPARE(::stat(m_target.toLocal8Bit().constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    QCOMPARE(st.st_uid, uid_t(0));
    QCOMPARE(readAll(m_target).toLocal8Bit(), kTargetText);

    // Nothing listens but (for the control) OpenVPN's management channel on
    // loopback and the ephemeral port an unbound UDP socket gets when it
    // first sends, and no device is there but lo and (control) OpenVPN's tun.
    const QStringList range = readAll(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range")).split(QLatin1Char('\t'));
    const QStringList listening = inHelperNetns({"ss", "-Hltun"}).split('\n', Qt::SkipEmptyParts);
    for (const QString &l : listening) {
        const QStringList f = l.simplified().split(QLatin1Char(' '));
        const uint localPort = f.value(4).section(QLatin1Char(':'), -1).toUInt();
        const bool ephemeral = f.value(0) == QLatin1String("udp") && localPort >= range.value(0).toUInt()
                               && localPort <= range.value(1).trimmed().toUInt();
        QVERIFY2(directive.isEmpty() && (l.contains(QStringLiteral("127.0.0.1:%1").arg(port)) || ephemeral),
                 qPrintable(l));
    }
    const QStringList links = inHelperNetns({"ip", "-o", "link", "show"}).split('\n', Qt::SkipEmptyParts);
    for (const QString &l : links)
        QVERIFY2(l.contains(QLatin1String(": lo:")) || (directive.isEmpty() && l.contains(QLatin1String(": tun"))),
                 qPrintable(l));
}

// The kit's client configurations (the real server's) pass as they are.
void TestHelperAttacks::kitConfigsAccepted()
{
    const QString kit = QStringLiteral(VORLEN_SOURCE_DIR "/tests/fixtures/kit/kit.sh");
    const QString id = QStringLiteral("vka%1").arg(::getpid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLEN_KIT_ID", id);
    env.insert("VORLEN_KIT_OWNER", QString::number(::getpid()));
    QProcess up;
    up.setProcessEnvironment(env);
    up.start("bash", {kit, "up"});
    QVERIFY(up.waitForFinished(60000));
    const QStringList vars = QString::fromLocal8Bit(up.readAllStandardOutput()).split('\n');
    QStringList configs;
    for (const QString &v : vars) {
        if (v.startsWith(QLatin1String("VORLEN_KIT_UDP_CONFIG=")) || v.startsWith(QLatin1String("VORLEN_KIT_TCP_CONFIG=")))
            configs << v.section(QLatin1Char('='), 1).remove(QLatin1Char('\''));
    }
    QStringList errors;
    for (const QString &c : configs) {
        QString error;
        if (!helper::checkConfigText(readAll(c).toLocal8Bit(), &error))
            errors << c + ": " + error;
    }
    QProcess down;
    down.setProcessEnvironment(env);
    down.start("bash", {kit, "down"});
    down.waitForFinished(60000);
    QCOMPARE(configs.size(), 2);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
}

QTEST_GUILESS_MAIN(TestHelperAttacks)
#include "tst_helperattacks.moc"
