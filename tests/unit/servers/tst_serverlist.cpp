#include "servers/getserverlist.h"

#include <QFile>
#include <QSet>
#include <QtTest>

Q_DECLARE_METATYPE(QList<int>)

namespace {

QByteArray server(const char *hostname, const char *protocol, const char *topology)
{
    return QByteArray(R"({"hostname":")") + hostname + R"(","protocol":")" + protocol
           + R"(","topology":")" + topology + R"("})";
}

QStringList hostnames(const GetServerList &list)
{
    QStringList names;
    for (const ServerInfo *s : list.servers())
        names << s->hostname;
    return names;
}

} // namespace

class TestServerList : public QObject
{
    Q_OBJECT
private slots:
    void protocolWords_data();
    void protocolWords();
    void topologyWords_data();
    void topologyWords();
    void fields();
    void documents_data();
    void documents();
    void lookups_data();
    void lookups();
    void protocolTopologies();
    void builtInList();
};

void TestServerList::protocolWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bits");
    QTest::newRow("l2tp/ipsec,sstp") << "l2tp/ipsec,sstp" << 12;
    QTest::newRow("OpenVPN") << "OpenVPN" << 1;
    QTest::newRow("all four, any separators") << "SSTP PPTP;openvpn|L2TP" << 15;
    QTest::newRow("word inside another") << "xxOPENVPNxx" << 1;
    QTest::newRow("no known word") << "WireGuard,IKEv2" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestServerList::protocolWords()
{
    QFETCH(QString, text);
    QFETCH(int, bits);
    ServerInfo s;
    s.setProtocols(text);
    QCOMPARE(s.protocols, bits);
}

void TestServerList::topologyWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bits");
    QTest::newRow("Dedicated before Shared") << "Dedicated,Shared" << 9;
    QTest::newRow("Shared,Public,Modulating") << "Shared,Public,Modulating" << 7;
    QTest::newRow("lower case") << "dedicated public" << 10;
    QTest::newRow("Dynamic is not a list word") << "Dynamic" << 0;
    QTest::newRow("no known word") << "Private" << 0;
}

void TestServerList::topologyWords()
{
    QFETCH(QString, text);
    QFETCH(int, bits);
    ServerInfo s;
    s.setTopologies(text);
    QCOMPARE(s.topologies, bits);
}

void TestServerList::fields()
{
    GetServerList list;
    QVERIFY(list.parseServerList(R"([{"hostname":"Orion","name":"orion.example","ipaddress":"192.0.2.1",
        "location":"Amsterdam","topology":"Shared","protocol":"OpenVPN","region":"European Union",
        "countryName":"Netherlands","countryCode":"NL","extra":"ignored"},
        {"hostname":"Vega","ipaddress":42,"location":null,"protocol":["OpenVPN"]}])"));
    QCOMPARE(list.servers().size(), 2);
    const ServerInfo *a = list.servers().at(0);
    QCOMPARE(a->hostname, "Orion");
    QCOMPARE(a->name, "orion.example");
    QCOMPARE(a->ipaddress, "192.0.2.1");
    QCOMPARE(a->location, "Amsterdam");
    QCOMPARE(a->region, "European Union");
    QCOMPARE(a->countryName, "Netherlands");
    QCOMPARE(a->countryCode, "NL");
    QCOMPARE(a->topologies, 1);
    QCOMPARE(a->protocols, 1);
    // Missing keys and values that are not strings give empty texts and sets.
    const ServerInfo *b = list.servers().at(1);
    QCOMPARE(b->hostname, "Vega");
    QVERIFY(b->ipaddress.isEmpty());
    QVERIFY(b->location.isEmpty());
    QVERIFY(b->countryCode.isEmpty());
    QCOMPARE(b->protocols, 0);
    QCOMPARE(b->topologies, 0);
}

void TestServerList::documents_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("after");   // the list after parsing, which starts as [Old]
    const QStringList old{"Old"};
    QTest::newRow("array appends") << "[" + server("A", "", "") + "," + server("B", "", "") + "]" << true
                                   << QStringList{"Old", "A", "B"};
    QTest::newRow("empty array") << QByteArray("[]") << true << old;
    QTest::newRow("third element a number empties the list")
        << "[" + server("A", "", "") + "," + server("B", "", "") + ",3]" << false << QStringList();
    QTest::newRow("string element empties the list") << QByteArray(R"(["Orion"])") << false << QStringList();
    QTest::newRow("top-level object leaves it unchanged") << server("A", "", "") << false << old;
    QTest::newRow("cut document leaves it unchanged") << QByteArray(R"([{"hostname":"A",)") << false << old;
    QTest::newRow("HTML page") << QByteArray("<html><body>Maintenance</body></html>") << false << old;
    QTest::newRow("empty body") << QByteArray() << false << old;
}

void TestServerList::documents()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    QFETCH(QStringList, after);
    GetServerList list;
    QVERIFY(list.parseServerList("[" + server("Old", "", "") + "]"));
    QCOMPARE(list.parseServerList(json), accepted);
    QCOMPARE(hostnames(list), after);
}

void TestServerList::lookups_data()
{
    // Servers: A (OpenVPN, Shared), B (PPTP|L2TP, Public|Dedicated), C (OpenVPN|SSTP, Modulating)
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<int>("protocols");
    QTest::addColumn<int>("topologies");
    QTest::addColumn<QString>("expected");   // hostname found, or "-" for none / "true" / "false"
    QTest::newRow("findServer exact") << "find" << "B" << 0 << 0 << "B";
    QTest::newRow("findServer other case") << "find" << "b" << 0 << 0 << "-";
    QTest::newRow("first: OpenVPN any topology") << "first" << "" << 1 << 15 << "A";
    QTest::newRow("first: OpenVPN Modulating") << "first" << "" << 1 << 4 << "C";
    QTest::newRow("first: dial-up Dedicated") << "first" << "" << (2 | 4 | 8) << 8 << "B";
    QTest::newRow("first: both masks needed") << "first" << "" << 8 << 1 << "-";
    QTest::newRow("first: empty masks") << "first" << "" << 0 << 15 << "-";
    QTest::newRow("has: fits") << "has" << "B" << 4 << 2 << "true";
    QTest::newRow("has: wrong protocol") << "has" << "B" << 1 << 2 << "false";
    QTest::newRow("has: wrong topology") << "has" << "C" << 1 << 1 << "false";
    QTest::newRow("has: other case") << "has" << "a" << 1 << 1 << "false";
}

void TestServerList::lookups()
{
    QFETCH(QString, call);
    QFETCH(QString, hostname);
    QFETCH(int, protocols);
    QFETCH(int, topologies);
    QFETCH(QString, expected);
    GetServerList list;
    QVERIFY(list.parseServerList("[" + server("A", "OpenVPN", "Shared") + ","
                                 + server("B", "PPTP,L2TP", "Public,Dedicated") + ","
                                 + server("C", "OpenVPN,SSTP", "Modulating") + "]"));
    auto name = [](const ServerInfo *s) { return s ? s->hostname : QStringLiteral("-"); };
    if (call == "find")
        QCOMPARE(name(list.findServer(hostname)), expected);
    else if (call == "first")
        QCOMPARE(name(list.findFirstServer(protocols, topologies)), expected);
    else
        QCOMPARE(list.hasServer(hostname, protocols, topologies) ? "true" : "false", expected);
}

void TestServerList::protocolTopologies()
{
    GetServerList list;
    QVERIFY(list.parseServerList("[" + server("A", "OpenVPN", "Shared,Public") + ","
                                 + server("B", "OpenVPN,PPTP", "Shared") + ","
                                 + server("C", "none", "Shared") + "]"));
    QMap<int, QList<int>> expected;
    expected[1] = {1, 2, 1};
    expected[2] = {1};
    QCOMPARE(list.protocolTopologies(), expected);
}

// The copy of last resort must parse and give the filters something real.
void TestServerList::builtInList()
{
    GetServerList list;
    QVERIFY(list.getServerListFromDefault());
    QVERIFY(list.servers().size() >= 3);
    QSet<QString> regions, hostnames;
    int topologies = 0, protocols = 0;
    for (const ServerInfo *s : list.servers()) {
        regions << s->region;
        hostnames << s->hostname;
        topologies |= s->topologies;
        protocols |= s->protocols;
        QVERIFY2(!s->hostname.isEmpty() && !s->ipaddress.isEmpty(), qPrintable(s->hostname));
    }
    QVERIFY(regions.size() >= 3);
    QCOMPARE(hostnames.size(), list.servers().size());
    QCOMPARE(topologies, 15);
    QCOMPARE(protocols, 15);
}

QTEST_APPLESS_MAIN(TestServerList)
#include "tst_serverlist.moc"
