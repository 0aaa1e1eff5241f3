/*
 * Tests the server list: its JSON reader, the bit sets made from protocol and topology words, the
 * lookups and the built-in copy. The reader is tested mainly against Qt's own: differenceFromQt()
 * runs both over the same bytes and describes the first kind of disagreement, for hand-picked
 * documents and for thousands of random edits. Where the two may differ, with many duplicate keys,
 * the expected values are worked out here instead. Each test builds its own list, so none depends
 * on another.
 */
#include "servers/getserverlist.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

Q_DECLARE_METATYPE(QList<int>)

namespace {

// Pastes the texts between quotes without escaping them, so they must not contain quotes or
// backslashes. server("A", "", "") gives an object whose protocol and topology are present but
// empty.
QByteArray server(const char *hostname, const char *protocol, const char *topology)
{
    return QByteArray(R"({"hostname":")") + hostname + R"(","protocol":")" + protocol
           + R"(","topology":")" + topology + R"("})";
}

// Keeps the order of the list, so callers can check where servers were added as well as which
// ones.
QStringList hostnames(const GetServerList &list)
{
    QStringList names;
    for (const ServerInfo *s : list.servers())
        names << s->hostname;
    return names;
}

// Empty when the list reader accepts, rejects and reads json exactly as
// Qt's JSON reader would.
QString differenceFromQt(const QByteArray &json)
{
    // Qt also parses documents that are no server list, so acceptance here further demands an
    // array at the top and, below, nothing but objects in it.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    bool accepted = error.error == QJsonParseError::NoError && doc.isArray();
    QStringList expected;
    if (accepted) {
        for (const QJsonValue &v : doc.array()) {
            if (!v.isObject()) {
                accepted = false;
                // One element that is not an object spoils the whole document, so servers read
                // before it must not remain in the expectation.
                expected.clear();
                break;
            }
            const QJsonObject o = v.toObject();
            QStringList fields;
            // The order of these keys, followed by topologies and protocols, must be the same as
            // in the list built from ServerInfo below, because the joined texts are compared.
            for (const char *key : {"hostname", "name", "ipaddress", "location", "region", "countryName", "countryCode"})
                fields << o.value(QLatin1String(key)).toString();
            // ServerInfo's own word functions are used on the Qt side too, so a difference points
            // to the reading of the text and not to the meaning of the words.
            fields << QString::number(ServerInfo::topologyBits(o.value("topology").toString()))
                   << QString::number(ServerInfo::protocolBits(o.value("protocol").toString()));
            expected << fields.join('|');
        }
    }
    // The list starts empty, so a refused document must leave it empty whichever way the reader
    // refuses.
    GetServerList list;
    const bool ok = list.parseServerList(json);
    QStringList actual;
    for (const ServerInfo *s : list.servers())
        actual << QStringList{s->hostname, s->name, s->ipaddress, s->location, s->region, s->countryName,
                              s->countryCode, QString::number(s->topologies), QString::number(s->protocols)}.join('|');
    // Acceptance is compared before content, as the contents say little when just one of the
    // readers took the document.
    if (ok != accepted)
        return QStringLiteral("accepted %1, Qt %2").arg(ok).arg(accepted);
    if (actual != expected)
        return QStringLiteral("read [%1], Qt [%2]").arg(actual.join(", "), expected.join(", "));
    return QString();
}

} // namespace

// The slots ending in _data supply the rows for the slot of the same name. The class has no
// members and so carries no state between tests.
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
    void sameAsQtReader_data();
    void sameAsQtReader();
    void mutationsMatchQtReader();
    void duplicateKeysLastWins_data();
    void duplicateKeysLastWins();
    void lookups_data();
    void lookups();
    void protocolTopologies();
    void builtInList();
};

// The bits are OpenVPN 1, PPTP 2, L2TP 4 and SSTP 8, so "l2tp/ipsec,sstp" gives 4 + 8 = 12. Words
// are found anywhere in the text and in any case, which is why separators do not matter and
// unknown words add nothing.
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

// The bits are Shared 1, Public 2, Modulating 4 and Dedicated 8. "Dedicated,Shared" gives 8 + 1 =
// 9 and "dedicated public" 8 + 2 = 10, so the order of the words plays no part.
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
    // The line breaks of the raw string fall between JSON tokens, where white space is allowed.
    // The second server has a number, a null and an array where texts belong.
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
    // The array does contain "OpenVPN", but a word counts only when the value itself is a string.
    QCOMPARE(b->protocols, 0);
    QCOMPARE(b->topologies, 0);
}

// There are two ways to be refused. A syntax error or a top level that is no array leaves the
// earlier servers alone, while a valid array with an element that is no object empties the list,
// "Old" included. An accepted array is added to what is there.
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
    // The list is filled first so that "unchanged" and "emptied" can be told apart afterwards.
    QVERIFY(list.parseServerList("[" + server("Old", "", "") + "]"));
    QCOMPARE(list.parseServerList(json), accepted);
    QCOMPARE(hostnames(list), after);
}

// The list reader is a hand-written one for speed; it must accept, reject
// and read exactly what Qt's JSON reader does.
void TestServerList::sameAsQtReader_data()
{
    // The rows hold no expected result: Qt's reader decides at run time what is right, so a row
    // may be valid or broken JSON.
    QTest::addColumn<QByteArray>("json");
    auto row = [](const char *name, const QByteArray &json) { QTest::newRow(name) << json; };
    // In a raw string literal the backslashes reach the reader as they are, so it is the JSON
    // escapes that get tested and not those of C++.
    row("escapes", R"([{"hostname":"Or\u0069on \"x\" \\ \/ \n\t","location":"K\u00f8benhavn"}])");
    row("surrogate pair", R"([{"location":"\ud83d\ude00 ok"}])");
    row("lone surrogate", R"([{"hostname":"\ud800x"}])");
    row("unknown escape", R"([{"hostname":"a\qb"}])");
    row("escaped key", R"([{"host\u006eame":"k","protocol":"OpenVPN"}])");
    row("duplicate key, last wins", R"([{"hostname":"a","hostname":"b"}])");
    row("duplicate key, last not a string", R"([{"hostname":"a","hostname":7}])");
    row("utf-8 text", "[{\"location\":\"S\xc3\xa3o Paulo \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80\"}]");
    row("raw tab in a string", "[{\"hostname\":\"a\tb\"}]");
    row("byte order mark", "\xEF\xBB\xBF[{\"hostname\":\"a\"}]");
    // The literal is split before the "b" because a C++ hex escape takes every hex digit that
    // follows; unsplit, the "b" would become part of the last byte. The rows below with an "a"
    // after these bytes are split for the same reason.
    row("U+FEFF after an escape", "[{\"hostname\":\"a\\n\xEF\xBB\xBF" "b\"}]");
    row("two U+FEFF after an escape", "[{\"hostname\":\"\\u0041\xEF\xBB\xBF\xEF\xBB\xBF\"}]");
    row("U+FEFF first in a string with an escape", "[{\"hostname\":\"\xEF\xBB\xBF" "a\\t\"}]");
    row("U+FEFF first in a plain string", "[{\"hostname\":\"\xEF\xBB\xBF" "a\"}]");
    row("U+FEFF after an escape in a key", "[{\"hostname\\u0020\xEF\xBB\xBF\":\"a\"}]");
    // The object has exactly 16 members, the largest number for which Qt can still be relied on to
    // keep the last duplicate.
    row("duplicates among 16 members, last wins",
        R"([{"hostname":"1","a":0,"hostname":"2","b":0,"c":0,"d":0,"e":0,"f":0,"g":0,"h":0,"i":0,"j":0,"k":0,)"
        R"("hostname":"3","l":0,"hostname":"4"}])");
    row("nested values skipped", R"([{"x":{"hostname":"no","y":[1,2.5e3,-0.1,true,false,null,{}]},"hostname":"yes"}])");
    row("other value types", R"([{"hostname":null,"name":true,"ipaddress":1.5,"location":[],"region":{}}])");
    row("white space", " \r\n\t[ { \"hostname\" : \"a\" } , {} ] \n");
    row("non-ASCII protocol text", "[{\"protocol\":\"\xc3\x9cOPENVPN l2tp\"}]");
    row("invalid utf-8", "[{\"hostname\":\"a\xff\"}]");
    // A byte sequence longer than the character needs, which UTF-8 forbids.
    row("overlong utf-8", "[{\"hostname\":\"a\xc0\xaf\"}]");
    row("utf-8 surrogate", "[{\"hostname\":\"a\xed\xa0\x80\"}]");
    // The byte 0xe6 opens a sequence of three, but the closing quote comes after the second.
    row("cut utf-8", "[{\"hostname\":\"a\xe6\x9d\"}]");
    // The length is given because a QByteArray made from a plain char pointer would end at the
    // nul. The 20 counts every byte from the first bracket to the last, the nul included.
    row("nul in a string", QByteArray("[{\"hostname\":\"a\0b\"}]", 20));
    row("bad \\u escape", R"([{"hostname":"\u12g4"}])");
    row("garbage after", "[] x");
    row("trailing comma", R"([{"hostname":"a"},])");
    row("missing colon", R"([{"hostname" "a"}])");
    row("unquoted key", R"([{hostname:"a"}])");
    row("leading zero", R"([{"a":01}])");
    row("huge number", R"([{"a":1e999}])");
    row("lone minus", R"([{"a":-}])");
    row("bad literal", R"([{"a":tru}])");
    row("unterminated string", R"([{"hostname":"a}])");
    row("non-object after a syntax error", R"([1, {"hostname":"a"} x])");
    // Qt gives up beyond 1024 levels. Here the outer array, the object and 1000 arrays make 1002,
    // just within the limit; the next row has 1101.
    row("deep but allowed", "[{\"a\":" + QByteArray(1000, '[') + QByteArray(1000, ']') + "}]");
    row("too deep", "[" + QByteArray(1100, '[') + QByteArray(1100, ']') + "]");
    row("scalar at the top", "3");
    row("string at the top", "\"[]\"");
    // Strict JSON demands a digit on both sides of the decimal point, so "-.5e3" and "2.e3" are
    // accepted or refused as Qt does it, not as the standard has it.
    row("numbers as Qt reads them", R"([{"a":[-.5e3,2.e3,0,-0,1E+2,12345678901234567890]}])");
}

void TestServerList::sameAsQtReader()
{
    QFETCH(QByteArray, json);
    const QString diff = differenceFromQt(json);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// Random edits of a rich document (fixed seed): every variant must fare as
// it does with Qt's reader. An escaped non-ASCII byte, which Qt garbles,
// is refused on purpose and left out.
void TestServerList::mutationsMatchQtReader()
{
    const QByteArray base = R"([{"hostname":"Or\u0069on","location":"K\u00f8ben","protocol":"OpenVPN,l2tp",)"
                            R"("x":[1,-2.5e3,{"a":null,"b":[true,false]}]},{"hostname":"b","location":"S)"
                            "\xc3\xa3" R"(o","topology":"Dedicated"},{}])";
    // Mostly characters with a meaning in JSON, plus single bytes of longer UTF-8 sequences, so
    // that edits tend to break structure, escapes, numbers and encoding.
    static const char alphabet[] = "[]{}\",:\\u0123456789abcdefABCDEF-+.eE tnrl\x80\xc3\xa3\xff\xed\xa0\xf0\x9f";
    // The position, the character and the kind of edit are drawn in this order each time, even
    // when the character goes unused. Adding or moving a draw changes every variant that follows.
    QRandomGenerator rng(20240101);
    for (int i = 0; i < 20000; ++i) {
        QByteArray json = base;
        // One to six edits. The document is far longer than that, so it cannot become empty and
        // bounded() gets a positive size.
        for (int edits = 1 + rng.bounded(6); edits > 0; --edits) {
            const int pos = rng.bounded(json.size());
            // sizeof counts the nul that ends the literal; the - 1 keeps it from being drawn.
            const char c = alphabet[rng.bounded(int(sizeof alphabet) - 1)];
            switch (rng.bounded(3)) {
            case 0: json[pos] = c; break;
            case 1: json.insert(pos, c); break;
            default: json.remove(pos, 1); break;
            }
        }
        // Looks for a backslash directly followed by a byte of 0x80 or more. The cast is needed
        // because char may be signed, and such a byte would then compare as negative.
        bool escapedHighByte = false;
        for (int k = 0; k + 1 < json.size(); ++k)
            escapedHighByte |= json[k] == '\\' && static_cast<unsigned char>(json[k + 1]) >= 0x80;
        if (escapedHighByte)
            continue;
        const QString diff = differenceFromQt(json);
        // The variant is printed percent-encoded so that stray bytes stay readable and the
        // document can be rebuilt from the message.
        QVERIFY2(diff.isEmpty(), qPrintable(diff + " in " + QString::fromLatin1(json.toPercentEncoding("[]{}\":,"))));
    }
}

// Qt 5.15 sorts an object's members with an unstable sort before it drops
// duplicates, so past 16 members it may keep any of them; this reader
// keeps the last whatever the count.
void TestServerList::duplicateKeysLastWins_data()
{
    // 16 and 17 lie on either side of the count at which Qt's result stops being dependable.
    QTest::addColumn<int>("members");
    QTest::newRow("2") << 2;
    QTest::newRow("16") << 16;
    QTest::newRow("17") << 17;
    QTest::newRow("40") << 40;
}

void TestServerList::duplicateKeysLastWins()
{
    QFETCH(int, members);
    // Writes location for even i and hostname for odd i, each with i as its value, so both keys
    // repeat throughout the object.
    QByteArray json = "[{";
    for (int i = 0; i < members; ++i)
        json += (i ? "," : "") + QByteArray(i % 2 ? R"("hostname":")" : R"("location":")") + QByteArray::number(i) + '"';
    json += "}]";
    GetServerList list;
    QVERIFY(list.parseServerList(json));
    QCOMPARE(list.servers().size(), 1);
    // The last index is members - 1. With 17 members that is 16, an even number, so location ends
    // as 16 and hostname as 15; with 16 members hostname ends as 15 and location as 14.
    QCOMPARE(list.servers().at(0)->hostname, QString::number(members % 2 ? members - 2 : members - 1));
    QCOMPARE(list.servers().at(0)->location, QString::number(members % 2 ? members - 1 : members - 2));
}

void TestServerList::lookups_data()
{
    // Servers: A (OpenVPN, Shared), B (PPTP|L2TP, Public|Dedicated), C (OpenVPN|SSTP, Modulating)
    QTest::addColumn<QString>("call");
    // Columns a call does not use are filled with an empty text or 0; "first", for example,
    // ignores the hostname.
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<int>("protocols");
    QTest::addColumn<int>("topologies");
    QTest::addColumn<QString>("expected");   // hostname found, or "-" for none / "true" / "false"
    QTest::newRow("findServer exact") << "find" << "B" << 0 << 0 << "B";
    QTest::newRow("findServer other case") << "find" << "b" << 0 << 0 << "-";
    // A and C both offer OpenVPN; the one earlier in the list wins.
    QTest::newRow("first: OpenVPN any topology") << "first" << "" << 1 << 15 << "A";
    QTest::newRow("first: OpenVPN Modulating") << "first" << "" << 1 << 4 << "C";
    QTest::newRow("first: dial-up Dedicated") << "first" << "" << (2 | 4 | 8) << 8 << "B";
    // C has SSTP but not Shared, and A has Shared but not SSTP. Both masks must be met by the same
    // server, so none is found.
    QTest::newRow("first: both masks needed") << "first" << "" << 8 << 1 << "-";
    // A mask of 0 shares no bit with any server; it does not mean "any protocol".
    QTest::newRow("first: empty masks") << "first" << "" << 0 << 15 << "-";
    QTest::newRow("has: fits") << "has" << "B" << 4 << 2 << "true";
    QTest::newRow("has: wrong protocol") << "has" << "B" << 1 << 2 << "false";
    // C does offer OpenVPN, but with Modulating only, so bit 1 of the topologies is missing.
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
    // The find functions return a null pointer when nothing matches, which the table writes as
    // "-".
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
    // One entry per server and topology, in list order and with repeats kept: A gives 1 and 2,
    // then B gives 1 again. C has no known protocol and adds nothing, and protocols that no server
    // offers have no key in the map.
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
        // The bits of all servers are merged, so 15 below means that each of the four topologies,
        // and likewise each protocol, is offered by at least one server.
        topologies |= s->topologies;
        protocols |= s->protocols;
        QVERIFY2(!s->hostname.isEmpty() && !s->ipaddress.isEmpty(), qPrintable(s->hostname));
    }
    QVERIFY(regions.size() >= 3);
    // The set drops repeats, so equal sizes prove that no hostname occurs twice.
    QCOMPARE(hostnames.size(), list.servers().size());
    QCOMPARE(topologies, 15);
    QCOMPARE(protocols, 15);
}

// No application object is created: these tests call the list directly and wait for no events or
// signals. One that needs an event loop would need another main macro.
QTEST_APPLESS_MAIN(TestServerList)
#include "tst_serverlist.moc"
