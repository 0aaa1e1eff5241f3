// The helper's systemd-resolved backend, against a stand-in resolvectl put
// over /usr/bin in a private mount namespace (the host's /usr/bin and its
// resolver are never touched): blocking a link keeps its whole server list
// in the backup, the recorded IPv4 list brings all of it back, a restarted
// helper puts back what a crashed one left, and a tunnel's link answers
// every lookup while it has servers. The stand-in refuses a call without
// "--" between the verb and the link.
#include "connection/helperservice.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

const char kFake[] = R"SH(#!/bin/sh
D=@DIR@
echo "$*" >> "$D/calls.log"
cmd=$1; shift
[ "$cmd" = flush-caches ] && exit 0
[ "$1" = -- ] || { echo "no -- before the link" >&2; exit 9; }
shift
link=$1; shift
if [ ! -f "$D/$link.dns" ]; then echo "Failed to resolve interface \"$link\": No such device" >&2; exit 1; fi
case "$cmd" in
dns)
    if [ $# -eq 0 ]; then echo "Link 2 ($link): $(cat "$D/$link.dns")"; exit 0; fi
    if [ $# -eq 1 ] && [ -z "$1" ]; then : > "$D/$link.dns"; exit 0; fi
    echo "$*" > "$D/$link.dns"; exit 0;;
default-route)
    if [ $# -eq 0 ]; then echo "Link 2 ($link): $(cat "$D/$link.route")"; exit 0; fi
    echo "$1" > "$D/$link.route"; exit 0;;
domain)
    echo "$1" > "$D/$link.domain"; exit 0;;
revert)
    : > "$D/$link.dns"; echo yes > "$D/$link.route"; rm -f "$D/$link.domain"; exit 0;;
esac
exit 1
)SH";

const QString kOriginal = QStringLiteral("192.168.1.1 fd00::1 1.1.1.1#one.one.one.one");

QString regAdd(const QString &link, const QString &list)
{
    return QStringLiteral("REG ADD HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\")
        + link + QStringLiteral(" /v NameServer /t REG_SZ /d \"") + list + QStringLiteral("\" /f");
}

} // namespace

class TestLeakResolved : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void blockThenRecordedListRestoresEverything();
    void restartedHelperRestores();
    void emptyListRevertsAndUnknownLinkFails();
    void tunnelLinkAnswersEveryLookup();

private:
    bool startHelper();
    void stopHelper();
    int send(const QString &line, bool *executed = nullptr);
    QString read(const QString &name) const;
    void write(const QString &name, const QString &text);

    QTemporaryDir m_dir;
    QProcess m_helper;
};

QString TestLeakResolved::read(const QString &name) const
{
    QFile f(m_dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QStringLiteral("<missing>");
}

void TestLeakResolved::write(const QString &name, const QString &text)
{
    QFile f(m_dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toLatin1() + '\n');
}

bool TestLeakResolved::startHelper()
{
    QFile::remove(m_dir.filePath("helper.sock"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLENVPN_DNS_BACKEND", "resolved");
    env.insert("VORLENVPN_HELPER_STATE_DIR", m_dir.filePath("state"));
    m_helper.setProcessEnvironment(env);
    m_helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A mount and a network namespace of its own: the stand-in is seen only
    // there, and nothing else the helper could do reaches the host.
    m_helper.start("unshare", {"--mount", "--propagation", "private", "--net", "--", "sh", "-c",
                               "mount -t overlay overlay -o lowerdir=\"$2\":/usr/bin /usr/bin && mount -t sysfs sysfs /sys && ip tuntap add dev vtun0 mode tun"
                               " && exec \"$0\" --socket \"$1\" --group root",
                               qEnvironmentVariable("VORLEN_HELPER"), m_dir.filePath("helper.sock"), m_dir.filePath("bin")});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && m_helper.state() != QProcess::NotRunning) {
        if (QFileInfo::exists(m_dir.filePath("helper.sock")))
            return true;
        QThread::msleep(10);
    }
    return false;
}

void TestLeakResolved::stopHelper()
{
    if (m_helper.state() != QProcess::NotRunning) {
        m_helper.kill();
        m_helper.waitForFinished(5000);
    }
}

int TestLeakResolved::send(const QString &line, bool *executed)
{
    qputenv("VORLENVPN_HELPER_SOCKET", m_dir.filePath("helper.sock").toLocal8Bit());
    int code = -100;
    const bool ran = HelperService().executeCommand(line, code);
    if (executed)
        *executed = ran;
    return code;
}

void TestLeakResolved::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    QVERIFY(m_dir.isValid());
    QDir().mkpath(m_dir.filePath("bin"));
    QFile fake(m_dir.filePath("bin/resolvectl"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write(QByteArray(kFake).replace("@DIR@", m_dir.path().toLocal8Bit()));
    fake.close();
    QVERIFY(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                | QFileDevice::ReadOther | QFileDevice::ExeOther));
}

void TestLeakResolved::init()
{
    write("eth0.dns", kOriginal);
    write("eth0.route", "yes");
    QFile::remove(m_dir.filePath("calls.log"));
    QDir(m_dir.filePath("state")).removeRecursively();
    QVERIFY(startHelper());
}

void TestLeakResolved::cleanup()
{
    stopHelper();
}

void TestLeakResolved::blockThenRecordedListRestoresEverything()
{
    QCOMPARE(send(regAdd("eth0", "0.0.0.0,0.0.0.0")), 0);
    QCOMPARE(read("eth0.dns"), QString());
    QCOMPARE(read("eth0.route"), QString("no"));
    QVERIFY(QFileInfo::exists(m_dir.filePath("state/resolved-eth0.backup")));
    // A second adapter's turn, or the same line again, keeps the first backup.
    QCOMPARE(send(regAdd("eth0", "0.0.0.0,0.0.0.0")), 0);

    // What the client recorded: the IPv4 servers only.
    QCOMPARE(send(regAdd("eth0", "192.168.1.1,1.1.1.1")), 0);
    QCOMPARE(read("eth0.dns"), kOriginal);
    QCOMPARE(read("eth0.route"), QString("yes"));
    QVERIFY(!QFileInfo::exists(m_dir.filePath("state/resolved-eth0.backup")));
}

void TestLeakResolved::restartedHelperRestores()
{
    QCOMPARE(send(regAdd("eth0", "0.0.0.0,0.0.0.0")), 0);
    QCOMPARE(read("eth0.dns"), QString());
    stopHelper();
    QVERIFY(startHelper());
    QCOMPARE(read("eth0.dns"), kOriginal);
    QCOMPARE(read("eth0.route"), QString("yes"));
    QVERIFY(!QFileInfo::exists(m_dir.filePath("state/resolved-eth0.backup")));
}

void TestLeakResolved::emptyListRevertsAndUnknownLinkFails()
{
    write("eth0.dns", "");
    QCOMPARE(send(regAdd("eth0", "10.0.0.1")), 0);
    QCOMPARE(read("eth0.dns"), QString("10.0.0.1"));
    QCOMPARE(send(regAdd("eth0", "")), 0);   // back to the empty original
    QCOMPARE(read("eth0.dns"), QString());
    bool executed = false;
    QCOMPARE(send(regAdd("nosuch0", "0.0.0.0"), &executed), 1);
    QVERIFY(executed);
    QVERIFY(!QFileInfo::exists(m_dir.filePath("state/resolved-nosuch0.backup")));
}

void TestLeakResolved::tunnelLinkAnswersEveryLookup()
{
    write("vtun0.dns", "");
    write("vtun0.route", "no");
    QCOMPARE(send(regAdd("vtun0", "198.19.0.1,198.19.0.2")), 0);
    QCOMPARE(read("vtun0.dns"), QString("198.19.0.1 198.19.0.2"));
    QCOMPARE(read("vtun0.domain"), QString("~."));
    QCOMPARE(read("vtun0.route"), QString("yes"));
    // Its settings go with the link: nothing to keep.
    QVERIFY(!QFileInfo::exists(m_dir.filePath("state/resolved-vtun0.backup")));
    QCOMPARE(send(regAdd("vtun0", "")), 0);
    QCOMPARE(read("vtun0.dns"), QString());
    QCOMPARE(read("vtun0.domain"), QString("<missing>"));
}

QTEST_GUILESS_MAIN(TestLeakResolved)
#include "tst_leakresolved.moc"
