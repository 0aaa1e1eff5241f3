/*
 * Runs the helper's actions on files in temporary directories and on rule text. The name server
 * tests follow one cycle: the first change saves the original file as a backup, a later block
 * leaves that backup alone, and the original list, an empty list or restoreBackup puts the file
 * back and removes the backup. The backup lies on disk, so a second ResolvConf with the same two
 * paths carries on where the first stopped. The firewall tests hand the parser's result straight
 * to firewallRuleText, so they depend on the accepted grammar too.
 */
#include "actions/actions.h"
#include "commandgrammar.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A file that can't be opened gives <missing>, so a comparison tells it from a file that exists
// but is empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Has to be void, as QVERIFY returns from the function it stands in; the calling test then goes on
// with the failure recorded. Leaving the function closes the file, which flushes the data before a
// test reads it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The IPv6 server between the two IPv4 ones shows how a file was restored: it can only come back
// from the backup, since the lists passed to setNameServers hold IPv4 addresses alone.
const QByteArray kOriginal =
    "# written by the network manager\n"
    "search lan\n"
    "nameserver 192.168.1.1\n"
    "nameserver fe80::1%eth0\n"
    "nameserver 192.168.1.2\n"
    "options timeout:1 attempts:1\n";

} // namespace

class TestHelperActions : public QObject
{
    Q_OBJECT
private slots:
    void nameServerLines_data();
    void nameServerLines();
    void protectThenRestoreGivesTheOriginalBack();
    void backupSurvivesACrashAndIsPutBack();
    void emptyListGivesTheOriginalBack();
    void sameListChangesNothing();
    void writeKeepsModeAndSymlink();
    void firewallRuleText_data();
    void firewallRuleText();
    void refusesInvalidCommands();
};

// expected is the text after withNameServers, while ipv4 is what ipv4NameServers finds in the
// input text, not in the result.
void TestHelperActions::nameServerLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("ipv4");

    // The new lines stand where the old ones were, ahead of options. The IPv6 server goes as well,
    // or the resolver could still use it.
    QTest::newRow("replaced in place, other lines and IPv6 out")
        << kOriginal << QStringList{"0.0.0.0", "0.0.0.0"}
        << QByteArray("# written by the network manager\nsearch lan\nnameserver 0.0.0.0\nnameserver 0.0.0.0\n"
                      "options timeout:1 attempts:1\n")
        << QStringList{"192.168.1.1", "192.168.1.2"};
    QTest::newRow("none before: appended")
        << QByteArray("search lan") << QStringList{"10.0.0.1"}
        << QByteArray("search lan\nnameserver 10.0.0.1\n") << QStringList();
    QTest::newRow("empty list removes them")
        << QByteArray("nameserver 1.1.1.1\noptions rotate\n") << QStringList()
        << QByteArray("options rotate\n") << QStringList{"1.1.1.1"};
    QTest::newRow("empty file") << QByteArray() << QStringList{"1.1.1.1"}
                                << QByteArray("nameserver 1.1.1.1\n") << QStringList();
    // Blanks and tabs around the keyword don't hide a server, but a commented line is neither read
    // nor replaced.
    QTest::newRow("padded keyword and comments kept")
        << QByteArray("  nameserver\t 8.8.8.8  \n# nameserver 9.9.9.9\n") << QStringList{"1.1.1.1"}
        << QByteArray("nameserver 1.1.1.1\n# nameserver 9.9.9.9\n") << QStringList{"8.8.8.8"};
}

void TestHelperActions::nameServerLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, servers);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, ipv4);
    QCOMPARE(helper::ResolvConf::withNameServers(text, servers), expected);
    QCOMPARE(helper::ResolvConf::ipv4NameServers(text), ipv4);
}

void TestHelperActions::protectThenRestoreGivesTheOriginalBack()
{
    QTemporaryDir dir;
    const QString conf = dir.filePath("resolv.conf"), backup = dir.filePath("resolv.conf.backup");
    writeFile(conf, kOriginal);
    helper::ResolvConf rc(conf, backup);
    QString error;
    QVERIFY2(rc.setNameServers({"0.0.0.0", "0.0.0.0"}, &error), qPrintable(error));
    QCOMPARE(readAll(backup), kOriginal);
    QCOMPARE(helper::ResolvConf::ipv4NameServers(readAll(conf)), (QStringList{"0.0.0.0", "0.0.0.0"}));
    // ipv4NameServers doesn't list IPv6 addresses, so one that was left behind has to be looked
    // for in the raw text.
    QVERIFY(!readAll(conf).contains("fe80::1"));

    // A second adapter blocked the same way: the backup stays the original.
    QVERIFY(rc.setNameServers({"0.0.0.0", "0.0.0.0"}, &error));
    QCOMPARE(readAll(backup), kOriginal);

    // The recorded list (IPv4 only, as the client sees it) brings back the
    // whole original file, IPv6 server included.
    QVERIFY2(rc.setNameServers({"192.168.1.1", "192.168.1.2"}, &error), qPrintable(error));
    QCOMPARE(readAll(conf), kOriginal);
    QVERIFY(!QFileInfo::exists(backup));

    // The second adapter's write-back of the same list leaves it so.
    QVERIFY2(rc.setNameServers({"192.168.1.1", "192.168.1.2"}, &error), qPrintable(error));
    QCOMPARE(readAll(conf), kOriginal);
    QVERIFY(!QFileInfo::exists(backup));
}

// A tunnel's servers go into the one file; giving the tunnel's link its
// automatic DNS back (an empty list) puts the original back, and with
// nothing changed it leaves the file alone.
void TestHelperActions::emptyListGivesTheOriginalBack()
{
    QTemporaryDir dir;
    const QString conf = dir.filePath("resolv.conf"), backup = dir.filePath("resolv.conf.backup");
    writeFile(conf, kOriginal);
    helper::ResolvConf rc(conf, backup);
    QString error;
    // With no backup there is nothing to put back, so an empty list leaves the servers in place,
    // although withNameServers would remove them for the same list.
    QVERIFY2(rc.setNameServers({}, &error), qPrintable(error));
    QCOMPARE(readAll(conf), kOriginal);
    QVERIFY2(rc.setNameServers({"10.8.0.1"}, &error), qPrintable(error));
    QCOMPARE(helper::ResolvConf::ipv4NameServers(readAll(conf)), QStringList{"10.8.0.1"});
    QVERIFY2(rc.setNameServers({}, &error), qPrintable(error));
    QCOMPARE(readAll(conf), kOriginal);
    QVERIFY(!QFileInfo::exists(backup));
}

void TestHelperActions::backupSurvivesACrashAndIsPutBack()
{
    QTemporaryDir dir;
    const QString conf = dir.filePath("resolv.conf"), backup = dir.filePath("resolv.conf.backup");
    writeFile(conf, kOriginal);
    QString error;
    // The temporary object is gone at the end of this statement, and the changed file and its
    // backup have to outlive it.
    QVERIFY(helper::ResolvConf(conf, backup).setNameServers({"0.0.0.0"}, &error));
    // A new helper process after a crash.
    helper::ResolvConf next(conf, backup);
    QVERIFY(next.hasBackup());
    QVERIFY2(next.restoreBackup(&error), qPrintable(error));
    QCOMPARE(readAll(conf), kOriginal);
    QVERIFY(!next.hasBackup());
    QVERIFY(next.restoreBackup(&error));   // nothing left: nothing to do
    QCOMPARE(readAll(conf), kOriginal);
}

// Setting the list that the file already holds must create no backup, since a backup says that a
// change is in force.
void TestHelperActions::sameListChangesNothing()
{
    QTemporaryDir dir;
    const QString conf = dir.filePath("resolv.conf"), backup = dir.filePath("resolv.conf.backup");
    writeFile(conf, "nameserver 10.0.0.1\n");
    QString error;
    QVERIFY(helper::ResolvConf(conf, backup).setNameServers({"10.0.0.1"}, &error));
    QVERIFY(!QFileInfo::exists(backup));
    QCOMPARE(readAll(conf), QByteArray("nameserver 10.0.0.1\n"));
}

void TestHelperActions::writeKeepsModeAndSymlink()
{
    QTemporaryDir dir;
    // An atomic write usually ends in a rename, which would replace the link itself; the new text
    // has to reach the file behind the link.
    const QString target = dir.filePath("real.conf"), link = dir.filePath("resolv.conf");
    writeFile(target, "nameserver 10.0.0.1\n");
    // 0640 differs from the mode a new file usually gets, so the check below notices a replacement
    // that didn't take over the old one.
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    QVERIFY(QFile::link(target, link));
    QString error;
    QVERIFY2(helper::writeFileAtomically(link, "nameserver 0.0.0.0\n", &error), qPrintable(error));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("nameserver 0.0.0.0\n"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0640);
    // Hidden is included because a temporary file's name may start with a dot. QDir sorts by name,
    // so the order of the two names is fixed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{"real.conf", "resolv.conf"}));   // no temporary left
}

// The line speaks of local and remote ports, the rule of a packet's source and destination. An
// outgoing packet has the local port as its source, an incoming one has it as its destination. The
// first four rows cover each pairing, since a swapped one would drop the wrong traffic.
void TestHelperActions::firewallRuleText_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    const QString add = "netsh advfirewall firewall add rule name=\"No-WebRTC\" ";
    QTest::newRow("out local: source port") << add + "dir=out action=block protocol=UDP localport=3478,19302"
                                            << "udp sport { 3478, 19302 } drop comment \"No-WebRTC\"";
    QTest::newRow("out remote: destination port") << add + "dir=out action=block protocol=UDP remoteport=3478,19302"
                                                  << "udp dport { 3478, 19302 } drop comment \"No-WebRTC\"";
    QTest::newRow("in local: destination port") << add + "dir=in action=block protocol=UDP localport=3478,19302"
                                                << "udp dport { 3478, 19302 } drop comment \"No-WebRTC\"";
    QTest::newRow("in remote: source port") << add + "dir=in action=block protocol=UDP remoteport=3478,19302"
                                            << "udp sport { 3478, 19302 } drop comment \"No-WebRTC\"";
    QTest::newRow("tcp, one port, blank in the name")
        << "netsh advfirewall firewall add rule name=\"Block web 2\" dir=out action=block protocol=TCP remoteport=443"
        << "tcp dport { 443 } drop comment \"Block web 2\"";
    const QString v6 = "netsh advfirewall firewall add rule name=\"No-IPv6\" action=block protocol=any remoteip=::/0 ";
    // interfacetype=lan becomes ether and ppp, wireless becomes ether alone. The direction picks
    // oiftype for out and iiftype for in.
    QTest::newRow("all IPv6 out on wired links") << v6 + "dir=out interfacetype=lan"
                                                 << "meta nfproto ipv6 meta oiftype { ether, ppp } drop comment \"No-IPv6\"";
    QTest::newRow("all IPv6 in on wireless links") << v6 + "dir=in interfacetype=wireless"
                                                   << "meta nfproto ipv6 meta iiftype { ether } drop comment \"No-IPv6\"";
}

void TestHelperActions::firewallRuleText()
{
    QFETCH(QString, line);
    QFETCH(QString, text);
    const helper::ParsedCommand c = helper::parseCommandLine(line);
    QVERIFY2(c.kind == helper::ParsedCommand::FirewallAddRule, qPrintable(c.error));
    QCOMPARE(helper::firewallRuleText(c), text);
}

void TestHelperActions::refusesInvalidCommands()
{
    // 77 is a marker: a refused command has to return false and leave the exit code as it was,
    // since nothing ran.
    int exitCode = 77;
    QVERIFY(!helper::executeParsed(helper::parseCommandLine("route DELETE 0.0.0.0; reboot"), &exitCode));
    QCOMPARE(exitCode, 77);
    QVERIFY(!helper::executeParsed(helper::ParsedCommand(), &exitCode));
}

QTEST_GUILESS_MAIN(TestHelperActions)
#include "tst_helperactions.moc"
