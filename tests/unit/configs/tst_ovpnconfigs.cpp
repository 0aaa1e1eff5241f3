/*
 * Checks how server configs are parsed from file names, collected from a folder tree, unpacked
 * from a package and queried. The query tests inject a list with setConfigs() and touch no
 * package, while the unpack tests store one under the "configsData" setting and let
 * unpackConfigs() read it back. That setting is shared state, so it is cleared before each row.
 * Results are judged by return value, by the configsReceived and error signals, and by what is
 * left on disk under tempPath().
 */
#include "configs/ovpnconfigs.h"
#include "configs/packagearchive.h"

#include "packagebuilder.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <unistd.h>

// addColumn() and QFETCH move values through QMetaType, so the vector type has to be declared at
// global scope before the first table uses it.
Q_DECLARE_METATYPE(QVector<PackageMember>)

namespace {

// Compared as a whole string, so a change of wording in OVPNConfigs has to be made here too.
// Malformed trees and refused packages both report this text.
const char kWrong[] = "Wrong configuration for servers. Please contact support.";

// Takes topology before transport, while most OVPNConfigs queries take transport first; both are
// ints, so a swap compiles. Without a path it builds one from the values, e.g.
// "/cfg/Orion-1-1-53", which names no real file. Region and country stay unset.
OVPNConfig entry(const char *host, int topology, int transport, int port, const QString &path = QString())
{
    OVPNConfig c;
    c.hostname = QString::fromUtf8(host);
    c.topology = topology;
    c.transport = transport;
    c.port = port;
    c.path = path.isEmpty() ? QStringLiteral("/cfg/%1-%2-%3-%4").arg(host).arg(topology).arg(transport).arg(port) : path;
    return c;
}

// Orion: Shared UDP 53/443/1194, Shared TCP 443, Dynamic UDP 1195.
// Vega: Dedicated UDP 1194 only. Orion Shared UDP 1194 occurs twice.
QVector<OVPNConfig> sampleList()
{
    // The order matters. 1194 stands before 53 and 443, so an ascending result proves sorting, and
    // the two 1194 entries differ only in path, so "/first" proves that the earlier one wins.
    return {
        entry("Orion", 1, 1, 1194, "/first"),
        entry("Orion", 1, 1, 53),
        entry("Orion", 1, 1, 443),
        entry("Orion", 1, 2, 443),
        entry("Orion", 2, 1, 1195),
        entry("Vega", 8, 1, 1194),
        entry("Orion", 1, 1, 1194, "/second"),
    };
}

// Creates missing parent folders first. A failed mkpath() is not checked here because it shows up
// as a failed open().
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// QtTest runs the slots in declaration order and calls a slot's _data() partner first to fill its
// table. A new test therefore has to be a private slot, and its table must carry the same name
// plus _data.
class TestOVPNConfigs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void parseName_data();
    void parseName();
    void collect_data();
    void collect();
    void queries_data();
    void queries();
    void distinctLists();
    void cipherLabel_data();
    void cipherLabel();
    void builtInPackage();
    void unpack_data();
    void unpack();
    void memberNames_data();
    void memberNames();
    void limits_data();
    void limits();

private:
    // A member, because QTemporaryDir deletes its folder on destruction and the settings must last
    // through all the tests.
    QTemporaryDir m_settingsDir;
};

void TestOVPNConfigs::initTestCase()
{
    // The default QSettings constructor finds its store from the organization and application
    // names, so the redirection and both names have to be in place before init() opens the first
    // one.
    testenv::isolateSettings(m_settingsDir);
    QCoreApplication::setOrganizationName("VorlenVPN");
    QCoreApplication::setApplicationName("VorlenVPN");
}

void TestOVPNConfigs::init()
{
    // QtTest calls init() before each data row. Without the clearing, a package stored by unpack()
    // or limits() could reach a later test, and builtInPackage() depends on there being none.
    QSettings().clear();
}

// The rows fix the codes used throughout: Shared 1, Dynamic 2, Modulating 4, Dedicated 8, and UDP
// 1, TCP 2. The hostname is the first blank-separated word, so "Orion NL Shared UDP 1194.ovpn"
// gives Orion. Refused names list empty and zero values, which parseName() relies on.
void TestOVPNConfigs::parseName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<int>("topology");
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("port");
    QTest::newRow("scheme") << "Orion NL Shared UDP 1194.ovpn" << true << "Orion" << 1 << 1 << 1194;
    QTest::newRow("no extra words") << "Vega Dedicated TCP 443.ovpn" << true << "Vega" << 8 << 2 << 443;
    QTest::newRow("Dynamic is 2") << "Rigel CA ON Dynamic TCP 80.ovpn" << true << "Rigel" << 2 << 2 << 80;
    QTest::newRow("Modulating") << "Lyra Modulating UDP 53.ovpn" << true << "Lyra" << 4 << 1 << 53;
    // Topology codes are bits, but a name yields a single one: the result is 1, not 1 | 8 = 9.
    QTest::newRow("Shared and Dedicated count as Shared") << "Deneb Dedicated Shared UDP 1.ovpn" << true << "Deneb" << 1 << 1 << 1;
    QTest::newRow("words ignore case") << "orion nl shared udp 1194.OVPN" << true << "orion" << 1 << 1 << 1194;
    // UDP stands first in the name, yet TCP is chosen and the port is read after it.
    QTest::newRow("TCP before UDP wins") << "Orion UDP Shared TCP 443.ovpn" << true << "Orion" << 1 << 2 << 443;
    QTest::newRow("port 1194x") << "Orion NL Shared UDP 1194x.ovpn" << false << "" << 0 << 0 << 0;
    QTest::newRow("no topology") << "Orion NL Private UDP 1194.ovpn" << false << "" << 0 << 0 << 0;
    QTest::newRow("transport needs blanks") << "Orion Shared-UDP 1194.ovpn" << false << "" << 0 << 0 << 0;
    QTest::newRow("transport glued to port") << "Orion Shared UDP1194.ovpn" << false << "" << 0 << 0 << 0;
    QTest::newRow("empty port") << "Orion Shared UDP .ovpn" << false << "" << 0 << 0 << 0;
    QTest::newRow("highest port") << "Orion NL Shared UDP 65535.ovpn" << true << "Orion" << 1 << 1 << 65535;
    QTest::newRow("leading zero is plain digits") << "Orion NL Shared TCP 0443.ovpn" << true << "Orion" << 1 << 2 << 443;
    QTest::newRow("port 0") << "Orion NL Shared UDP 0.ovpn" << false << "" << 0 << 0 << 0;
    QTest::newRow("port 65536") << "Orion NL Shared UDP 65536.ovpn" << false << "" << 0 << 0 << 0;
    // 4294968490 is 2^32 + 1194, so a conversion that wrapped at 32 bits would pass it off as port
    // 1194.
    QTest::newRow("port beyond int") << "Orion NL Shared UDP 4294968490.ovpn" << false << "" << 0 << 0 << 0;
    // QString::toInt() accepts a leading plus, so a successful conversion alone does not prove
    // that the port is plain digits.
    QTest::newRow("port with a plus") << "Orion NL Shared UDP +443.ovpn" << false << "" << 0 << 0 << 0;
    QTest::newRow("port with a minus") << "Orion NL Shared UDP -443.ovpn" << false << "" << 0 << 0 << 0;
    QTest::newRow("tab after the port") << "Orion NL Shared UDP 443\t.ovpn" << false << "" << 0 << 0 << 0;
    // These are the Arabic-Indic digits for 443. QChar::isDigit() is true for them, so the digit
    // test has to be limited to ASCII.
    QTest::newRow("port not in ASCII digits") << QString("Orion NL Shared UDP ") + QChar(0x0664) + QChar(0x0664)
                                                     + QChar(0x0663) + ".ovpn" << false << "" << 0 << 0 << 0;
    // The leading blank makes the first word empty, and NL must not move up to become the
    // hostname.
    QTest::newRow("empty hostname") << " NL Shared UDP 1194.ovpn" << false << "" << 0 << 0 << 0;
    QTest::newRow("nothing before the topology") << " Shared UDP 1194.ovpn" << false << "" << 0 << 0 << 0;
}

void TestOVPNConfigs::parseName()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    OVPNConfig c;
    QString why;
    QCOMPARE(OVPNConfigs::parseConfigFileName(name, c, &why), ok);
    // Checks both directions: a refusal must give a reason, and a success must leave it empty.
    QVERIFY2(why.isEmpty() == ok, qPrintable(why));
    if (!ok) {
        // A refused name must not leave a half-filled entry behind, even where the hostname or
        // topology could be read before the bad part.
        QVERIFY(c.hostname.isEmpty());
        QCOMPARE(c.topology + c.transport + c.port, 0);
        return;
    }
    QTEST(c.hostname, "hostname");
    QTEST(c.topology, "topology");
    QTEST(c.transport, "transport");
    QTEST(c.port, "port");
}

// A config has to lie exactly two folders deep, as region/country/file. One misplaced or
// unparsable .ovpn file fails the whole tree, while files with other suffixes are ignored.
void TestOVPNConfigs::collect_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("ok");
    QTest::newRow("three levels") << QStringList{"Europe/Netherlands/Orion NL Shared UDP 1194.ovpn",
                                                 "Europe/Netherlands/readme.txt",
                                                 "Asia/Japan/Lyra JP Modulating TCP 443.ovpn"} << true;
    // An empty result is still a success and is announced with configsReceived.
    QTest::newRow("no ovpn files") << QStringList{"Europe/notes.txt"} << true;
    // Hidden files have to be listed too: this one is collected, and the next row shows that a dot
    // does not excuse a wrong folder.
    QTest::newRow("upper-case suffix, leading dot") << QStringList{"Europe/Netherlands/.Orion NL Shared UDP 1194.OVPN"} << true;
    QTest::newRow("dot file out of place") << QStringList{"Europe/.Orion NL Shared UDP 1194.ovpn"} << false;
    QTest::newRow("file in a region folder") << QStringList{"Europe/Netherlands/Orion NL Shared UDP 1194.ovpn",
                                                            "Europe/Orion NL Shared UDP 443.ovpn"} << false;
    QTest::newRow("file at the top") << QStringList{"Orion NL Shared UDP 1194.ovpn"} << false;
    QTest::newRow("one level too deep") << QStringList{"Europe/Netherlands/North/Orion Shared UDP 1194.ovpn"} << false;
    QTest::newRow("bad port name") << QStringList{"Europe/Netherlands/Orion NL Shared UDP 1194x.ovpn"} << false;
    QTest::newRow("port 0 beside good files") << QStringList{"Europe/Netherlands/Orion NL Shared UDP 1194.ovpn",
                                                             "Europe/Netherlands/Orion NL Shared UDP 0.ovpn"} << false;
    QTest::newRow("no hostname") << QStringList{"Europe/Netherlands/ NL Shared UDP 1194.ovpn"} << false;
}

void TestOVPNConfigs::collect()
{
    QFETCH(QStringList, files);
    QFETCH(bool, ok);
    OVPNConfigs configs;
    // The files go straight into the object's own temporary folder, which stands in for an
    // unpacked package.
    for (const QString &f : files)
        QVERIFY(writeFile(configs.tempPath() + "/" + f, "client\n"));
    // The spies have to exist before the call, since they record only what is emitted after their
    // construction.
    QSignalSpy received(&configs, &OVPNConfigs::configsReceived);
    QSignalSpy failed(&configs, &OVPNConfigs::error);
    QCOMPARE(configs.collectConfigs(), ok);
    // Exactly one of the two signals is expected, and once: a listener must not see both a list
    // and an error.
    QCOMPARE(received.count(), ok ? 1 : 0);
    QCOMPARE(failed.count(), ok ? 0 : 1);
    if (!ok) {
        QCOMPARE(failed.first().first().toString(), QString(kWrong));
        return;
    }
    // Counts the expected entries from the input, so readme.txt drops out: the "three levels" row
    // has three files and expects two configs.
    const int ovpn = files.filter(".ovpn", Qt::CaseInsensitive).size();
    QCOMPARE(configs.configs().size(), ovpn);
    for (const OVPNConfig &c : configs.configs()) {
        // Relative to the temporary folder a path reads "Europe/Netherlands/Orion NL Shared UDP
        // 1194.ovpn", so part 0 is the region and part 1 the country.
        const QStringList parts = QDir(configs.tempPath()).relativeFilePath(c.path).split('/');
        QCOMPARE(c.region, parts.at(0));
        QCOMPARE(c.country, parts.at(1));
        QVERIFY(QFile::exists(c.path));
        QVERIFY(configs.hasConfig(c.hostname, c.transport, c.topology, c.port));
    }
}

// One table serves five queries; the query column names the method and expected holds its result
// as text. Columns a method does not take are filler: hostname is "" for firstConfigHostname and
// port is 0 for portsForServer.
void TestOVPNConfigs::queries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("topology");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expected");
    // configPath: topology is a mask, port exact, first match wins.
    QTest::newRow("path first of duplicates") << "configPath" << "Orion" << 1 << 1 << 1194 << "/first";
    // 1 & (1 | 8) is 1, not zero, so the Shared entry matches.
    QTest::newRow("path topology mask") << "configPath" << "Orion" << 1 << (1 | 8) << 1194 << "/first";
    // Here -1 is compared like an ordinary port, unlike in hasConfig, where it stands for any
    // port.
    QTest::newRow("path port -1 matches nothing") << "configPath" << "Orion" << 1 << 1 << -1 << "";
    QTest::newRow("path wrong transport") << "configPath" << "Vega" << 2 << 8 << 1194 << "";
    QTest::newRow("path hostname case") << "configPath" << "orion" << 1 << 1 << 1194 << "";
    // hasConfig: mask, port -1 any.
    QTest::newRow("has any port") << "hasConfig" << "Orion" << 1 << 2 << -1 << "true";
    QTest::newRow("has UDP-only server asked TCP") << "hasConfig" << "Vega" << 2 << 8 << -1 << "false";
    // 8 & 15 is 8, so Vega matches the full mask; hasConfigExact refuses the same 15 below because
    // 8 != 15.
    QTest::newRow("has mask") << "hasConfig" << "Vega" << 1 << 15 << 1194 << "true";
    QTest::newRow("has port 53") << "hasConfig" << "Orion" << 1 << 1 << 53 << "true";
    QTest::newRow("has wrong port") << "hasConfig" << "Orion" << 2 << 1 << 1194 << "false";
    QTest::newRow("has hostname case") << "hasConfig" << "vega" << 1 << 8 << -1 << "false";
    QTest::newRow("has unknown server") << "hasConfig" << "Nobody" << 1 << 15 << -1 << "false";
    // hasConfigExact: topology equal.
    QTest::newRow("exact equal") << "hasConfigExact" << "Vega" << 1 << 8 << -1 << "true";
    QTest::newRow("exact is not a mask") << "hasConfigExact" << "Vega" << 1 << 15 << -1 << "false";
    QTest::newRow("exact port") << "hasConfigExact" << "Orion" << 2 << 1 << 443 << "true";
    // firstConfigHostname: any hostname, mask, -1 any.
    QTest::newRow("first any port") << "firstConfigHostname" << "" << 1 << 8 << -1 << "Vega";
    // Both Orion and Vega have UDP 1194 and fit mask 15; Orion comes first in the list.
    QTest::newRow("first by list order") << "firstConfigHostname" << "" << 1 << 15 << 1194 << "Orion";
    QTest::newRow("first none is null") << "firstConfigHostname" << "" << 2 << 8 << -1 << "(null)";
    // portsForServer: equal topology, no 53, ascending.
    QTest::newRow("ports UDP Shared without 53") << "portsForServer" << "Orion" << 1 << 1 << 0 << "443,1194";
    QTest::newRow("ports TCP Shared") << "portsForServer" << "Orion" << 2 << 1 << 0 << "443";
    // As a mask, 3 would take in Shared (1) and Dynamic (2); compared for equality it finds
    // nothing.
    QTest::newRow("ports topology not a mask") << "portsForServer" << "Orion" << 1 << 3 << 0 << "";
}

void TestOVPNConfigs::queries()
{
    QFETCH(QString, query);
    QFETCH(QString, hostname);
    QFETCH(int, transport);
    QFETCH(int, topology);
    QFETCH(int, port);
    QFETCH(QString, expected);
    OVPNConfigs configs;
    configs.setConfigs(sampleList());
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    QString actual;
    if (query == "configPath") {
        actual = configs.configPath(hostname, transport, topology, port);
    } else if (query == "hasConfig") {
        actual = flag(configs.hasConfig(hostname, transport, topology, port));
    } else if (query == "hasConfigExact") {
        actual = flag(configs.hasConfigExact(hostname, transport, topology, port));
    } else if (query == "firstConfigHostname") {
        // The argument order differs from the other queries: topology comes before transport. Both
        // are ints, so the compiler would not notice a swap.
        const QString h = configs.firstConfigHostname(topology, transport, port);
        // QString treats null and empty as equal in a comparison, so a null result is turned into
        // a visible marker before QCOMPARE.
        actual = h.isNull() ? QStringLiteral("(null)") : h;
    } else {
        // Handles portsForServer, and also any query name not matched above, so a misspelt name in
        // the table ends up here.
        QStringList ports;
        for (int p : configs.portsForServer(hostname, transport, topology))
            ports << QString::number(p);
        actual = ports.join(',');
    }
    QCOMPARE(actual, expected);
}

// Both lists come back ascending and without duplicates, and topology must be equal: 3 finds
// nothing although 1 and 2 are present. Unlike portsForServer(), portsForTopology() keeps port 53.
void TestOVPNConfigs::distinctLists()
{
    OVPNConfigs configs;
    configs.setConfigs(sampleList());
    QCOMPARE(configs.transportsForTopology(1), (QList<int>{1, 2}));
    QCOMPARE(configs.transportsForTopology(8), (QList<int>{1}));
    QCOMPARE(configs.transportsForTopology(4), QList<int>());
    QCOMPARE(configs.portsForTopology(1, 1), (QList<int>{53, 443, 1194}));
    QCOMPARE(configs.portsForTopology(2, 1), (QList<int>{1195}));
    QCOMPARE(configs.portsForTopology(3, 1), QList<int>());
}

// The first cipher line found decides, in any letter case, and a tls-cipher line counts as one.
// The search moves to the next matching entry only when a file is unreadable or has no such line.
// A found line naming neither 128 nor 256 bits ends it with an empty label.
void TestOVPNConfigs::cipherLabel_data()
{
    QTest::addColumn<QByteArrayList>("files");   // matching entries in list order; "-" for an unreadable one
    QTest::addColumn<QString>("label");
    QTest::newRow("256 on the second line") << QByteArrayList{"client\ncipher AES-256-CBC\n"} << "256 BIT";
    QTest::newRow("128") << QByteArrayList{"client\ncipher AES-128-GCM\n"} << "128 BIT";
    QTest::newRow("first cipher line decides") << QByteArrayList{"CIPHER BF-CBC\ncipher AES-256-CBC\n"} << "";
    QTest::newRow("tls-cipher counts") << QByteArrayList{"tls-cipher TLS-DHE-RSA-WITH-AES-128-CBC-SHA\ncipher AES-256-CBC\n"} << "128 BIT";
    QTest::newRow("no cipher line: next file") << QByteArrayList{"client\ndev tun\n", "cipher AES-128-CBC\n"} << "128 BIT";
    QTest::newRow("unreadable: next file") << QByteArrayList{"-", "cipher AES-256-CBC\n"} << "256 BIT";
    QTest::newRow("no cipher anywhere") << QByteArrayList{"client\n", "dev tun\n"} << "";
    QTest::newRow("a found line ends the search") << QByteArrayList{"cipher BF-CBC\n", "cipher AES-256-CBC\n"} << "";
}

void TestOVPNConfigs::cipherLabel()
{
    QFETCH(QByteArrayList, files);
    QFETCH(QString, label);
    QTemporaryDir dir;
    QVector<OVPNConfig> list;
    // A decoy at the head of the list: if the port were ignored, its 256-bit cipher would answer
    // first and the 128-bit rows would fail.
    list << entry("Orion", 1, 1, 443, dir.filePath("other"));   // differs in port only
    QVERIFY(writeFile(dir.filePath("other"), "cipher AES-256-CBC\n"));
    for (int i = 0; i < files.size(); ++i) {
        const QString path = dir.filePath(QString::number(i));
        // For "-" the entry is still listed but its file is never created, so opening it fails.
        if (files.at(i) != "-")
            QVERIFY(writeFile(path, files.at(i)));
        list << entry("Orion", 1, 1, 1194, path);
    }
    OVPNConfigs configs;
    configs.setConfigs(list);
    QCOMPARE(configs.cipherLabel("Orion", 1, 1, 1194), label);
    // As a mask, 3 & 1 would match the entries; the empty label shows that it does not.
    QCOMPARE(configs.cipherLabel("Orion", 1, 3, 1194), QString());   // topology must be equal
}

// With nothing stored the resource package is unpacked, and it is a real one.
void TestOVPNConfigs::builtInPackage()
{
    // init() has just cleared the settings, so there is no stored package and unpackConfigs() has
    // to fall back to the resource.
    OVPNConfigs configs;
    QSignalSpy received(&configs, &OVPNConfigs::configsReceived);
    QVERIFY(configs.unpackConfigs());
    QCOMPARE(received.count(), 1);
    QVERIFY(configs.configs().size() >= 12);
    int topologies = 0, transports = 0;
    QSet<int> ports;
    QSet<QString> regions;
    for (const OVPNConfig &c : configs.configs()) {
        // OR-ing collects the codes seen: 15 = 1 | 2 | 4 | 8 means that all four topologies occur,
        // and 3 = 1 | 2 both transports.
        topologies |= c.topology;
        transports |= c.transport;
        ports << c.port;
        regions << c.region;
    }
    QCOMPARE(topologies, 15);
    QCOMPARE(transports, 3);
    QVERIFY(ports.size() >= 3);
    QVERIFY(regions.size() >= 3);
    // The archive itself must not stay in the temporary folder next to the unpacked files.
    QVERIFY(!QFile::exists(configs.tempPath() + "/servers.tar.gz"));
    const OVPNConfig &c = configs.configs().first();
    // A label that is not empty proves that the unpacked file can be read and has a usable cipher
    // line, not just that its name parses.
    QVERIFY(!configs.cipherLabel(c.hostname, c.transport, c.topology, c.port).isEmpty());
}

void TestOVPNConfigs::unpack_data()
{
    using M = PackageMember;
    QTest::addColumn<QVector<PackageMember>>("members");
    QTest::addColumn<QString>("outcome");   // "ok:<count>" or the error text
    // A leading "@" stands for the object's temporary folder, which is not known until unpack()
    // has created the object.
    QTest::addColumn<QString>("escape");    // a path that must not exist afterwards ("" none)
    const QString pid = QString::number(::getpid());
    // The process id keeps simultaneous runs apart, so a folder made by another run is not
    // mistaken for an escape.
    const QString absDir = QDir::tempPath() + "/vorlen-abs-" + pid;
    // Put ahead of the bad member in several rows, to show that an acceptable first file does not
    // save the package.
    const M good = ovpnFile("Europe/Netherlands/Orion NL Shared UDP 1194.ovpn");
    // Three members give two configs, since the folder entry is not counted. Asia/Japan has no
    // folder entry of its own, so parent folders must be created as needed.
    QTest::newRow("folders and ./ prefix") << QVector<M>{{"./Europe/", {}, M::Dir, {}}, ovpnFile("./Europe/Netherlands/Orion NL Shared UDP 1194.ovpn"),
                                                         ovpnFile("Asia/Japan/Lyra JP Dynamic TCP 443.ovpn")}
                                           << "ok:2" << "";
    QTest::newRow("absolute path") << QVector<M>{good, ovpnFile(absDir + "/Orion NL Shared UDP 443.ovpn")}
                                   << kWrong << absDir;
    QTest::newRow("dot-dot") << QVector<M>{good, ovpnFile("../escape-" + pid + "/Orion NL Shared UDP 443.ovpn")}
                             << kWrong << "@/../escape-" + pid;
    // Europe goes one level down and the two ".." go two up, so the file would land beside the
    // temporary folder.
    QTest::newRow("dot-dot inside") << QVector<M>{ovpnFile("Europe/../../escape2-" + pid + ".ovpn")}
                                    << kWrong << "@/../escape2-" + pid + ".ovpn";
    // The second member is written through the link, so following it would put the file into
    // absDir. The link itself must not be left behind either.
    QTest::newRow("symbolic link") << QVector<M>{{"Europe/Netherlands", {}, M::Symlink, absDir},
                                                 ovpnFile("Europe/Netherlands/Orion NL Shared UDP 1194.ovpn")}
                                   << kWrong << "@/Europe/Netherlands";
    // The link target is an ordinary member of the same package, yet hard links are refused
    // whatever they point to.
    QTest::newRow("hard link") << QVector<M>{good, {"Europe/Netherlands/Orion NL Shared TCP 443.ovpn", {}, M::Hardlink,
                                                    "Europe/Netherlands/Orion NL Shared UDP 1194.ovpn"}}
                               << kWrong << "@/Europe/Netherlands/Orion NL Shared TCP 443.ovpn";
    QTest::newRow("device node") << QVector<M>{{"Europe/null", {}, M::CharDevice, {}}} << kWrong << "@/Europe/null";
    QTest::newRow("fifo") << QVector<M>{{"Europe/pipe", {}, M::Fifo, {}}} << kWrong << "@/Europe/pipe";
}

void TestOVPNConfigs::unpack()
{
    QFETCH(QVector<PackageMember>, members);
    QFETCH(QString, outcome);
    QFETCH(QString, escape);
    // Has to be stored before unpackConfigs(), which prefers this setting to the built-in package.
    QSettings().setValue("configsData", buildPackage(members));
    OVPNConfigs configs;
    // "@/../escape-12" becomes tempPath() + "/../escape-12".
    if (escape.startsWith('@'))
        escape = configs.tempPath() + escape.mid(1);
    QSignalSpy received(&configs, &OVPNConfigs::configsReceived);
    QSignalSpy failed(&configs, &OVPNConfigs::error);
    const bool ok = configs.unpackConfigs();
    if (outcome.startsWith("ok:")) {
        QVERIFY(ok);
        QCOMPARE(received.count(), 1);
        QCOMPARE(configs.configs().size(), outcome.mid(3).toInt());
    } else {
        QVERIFY(!ok);
        QCOMPARE(received.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), outcome);
    }
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to notice a
    // link whose target is absent, such as one to absDir.
    if (!escape.isEmpty())
        QVERIFY2(!QFileInfo(escape).exists() && !QFileInfo(escape).isSymLink(), qPrintable(escape));
}

// Two dots are refused only as a whole path component, so "..hidden" and "a.." pass. Backslashes
// count as separators and drive letters as roots on every platform, because a package is not tied
// to the system that unpacks it.
void TestOVPNConfigs::memberNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("relative") << "Europe/Netherlands/a.ovpn" << true;
    QTest::newRow("dots in a name") << "Europe/..hidden/a..ovpn" << true;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("dot-dot") << "a/../../b" << false;
    QTest::newRow("backslash dot-dot") << "a\\..\\..\\b" << false;
    QTest::newRow("drive letter") << "C:/Windows/a.ovpn" << false;
    QTest::newRow("backslash root") << "\\Windows\\a.ovpn" << false;
}

void TestOVPNConfigs::memberNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(PackageArchive::isSafeMemberName(name), safe);
}

// A package past a limit is refused whole: not stored when downloaded, and
// when stored, nothing of it is unpacked.
void TestOVPNConfigs::limits_data()
{
    QTest::addColumn<QVector<PackageMember>>("members");
    QTest::addColumn<QString>("refusal");   // part of the reason; empty: accepted
    const QString dir = QStringLiteral("Europe/Netherlands/");
    const QString tail = QStringLiteral(" NL Shared UDP 1194.ovpn");
    QVector<PackageMember> many;
    // The <= makes kMaxMembers + 1 entries, one too many. They are folders, which shows that these
    // count towards the limit as well.
    for (int i = 0; i <= PackageArchive::kMaxMembers; ++i)
        many << PackageMember{dir + QString::number(i), {}, PackageMember::Dir, {}};
    QVector<PackageMember> bomb;
    // Each member is exactly at the size limit and so allowed by itself; it is the sum of the 20
    // that has to be refused. Repeated newlines keep the package small.
    for (int i = 0; i < 20; ++i)
        bomb << ovpnFile(dir + "Orion" + QString::number(i) + tail, QByteArray(PackageArchive::kMaxMemberBytes, '\n'));
    // The tail is 24 bytes, so with a limit of 255 the hostname may take 231. All characters are
    // ASCII, which makes QString::size() equal to the byte count.
    const int room = PackageArchive::kMaxNameBytes - int(tail.size());
    QString deep;
    // Each round adds 100 bytes, and no part comes near the name limit, so only the path limit can
    // trip. With 1024 the loop stops at 1100.
    while (deep.size() <= PackageArchive::kMaxPathBytes)
        deep += QString(99, QLatin1Char('d')) + QLatin1Char('/');

    // The contents are just "x": unpacking checks names and sizes, not whether the text is a valid
    // config.
    QTest::newRow("member at the size limit")
        << QVector<PackageMember>{ovpnFile(dir + "Orion" + tail, QByteArray(PackageArchive::kMaxMemberBytes, 'x'))}
        << "";
    QTest::newRow("member past the size limit")
        << QVector<PackageMember>{ovpnFile(dir + "Orion" + tail, QByteArray(PackageArchive::kMaxMemberBytes + 1, 'x'))}
        << "larger than";
    QTest::newRow("too many members") << many << "more than";
    QTest::newRow("unpacks to a hundred times its size") << bomb << "unpacks to more than";
    QTest::newRow("name part at the length limit")
        << QVector<PackageMember>{ovpnFile(dir + QString(room, QLatin1Char('o')) + tail)} << "";
    QTest::newRow("name part past the length limit")
        << QVector<PackageMember>{ovpnFile(dir + QString(room + 1, QLatin1Char('o')) + tail)} << "longer than 255";
    QTest::newRow("path past the length limit") << QVector<PackageMember>{ovpnFile(deep + "Orion" + tail)}
                                                << "longer than 1024";
}

// Passes the same bytes through both gates: isPackage(), as for a download, and unpackConfigs(),
// as for a package already stored. They have to agree.
void TestOVPNConfigs::limits()
{
    QFETCH(QVector<PackageMember>, members);
    QFETCH(QString, refusal);
    const QByteArray package = buildPackage(members);
    QString why;
    QCOMPARE(PackageArchive::isPackage(package, &why), refusal.isEmpty());
    // contains("") is true for any string, so this line asks nothing of the accepted rows.
    QVERIFY2(why.contains(refusal), qPrintable(why));

    // Written directly to the settings, past isPackage(), so that unpackConfigs() has to refuse
    // the package by itself.
    QSettings().setValue("configsData", package);
    OVPNConfigs configs;
    QSignalSpy failed(&configs, &OVPNConfigs::error);
    QCOMPARE(configs.unpackConfigs(), refusal.isEmpty());
    if (refusal.isEmpty())
        return;
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QString(kWrong));
    // Hidden entries are listed too, so a leftover dot file would also show that unpacking had
    // begun.
    QCOMPARE(QDir(configs.tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Creates a QCoreApplication without a GUI, so the test runs without a display. The .moc include
// below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestOVPNConfigs)
#include "tst_ovpnconfigs.moc"
