/*
 * Tests the rule that decides whether a server suits the user's connection settings. The table
 * test builds a fixed set of servers and OpenVPN files, fills a ServerChoice from the row and asks
 * it about one server twice: as chosen, and through anyListed(), which drops the favourites and
 * region filters but keeps the connection settings. The other test writes each setting to the
 * Options singleton and checks that fromOptions() carries all of them over.
 */
#include "configs/ovpnconfigs.h"
#include "servers/serverchoice.h"
#include "servers/serverinfo.h"
#include "settings/options.h"
#include "support/testenv.h"
#include "configrow.h"

#include <QtTest>

namespace {

// Fills just the fields these tests judge a server by; the rest of ServerInfo keeps its defaults.
ServerInfo server(const QString &hostname, int protocols, int topologies, const QString &region, const QString &ip)
{
    ServerInfo s;
    s.hostname = hostname;
    s.protocols = protocols;
    s.topologies = topologies;
    s.region = region;
    s.ipaddress = ip;
    return s;
}

} // namespace

// The temporary directory is a member so that it lasts through all tests and is deleted with the
// test object.
class TestServerChoice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fits_data();
    void fits();
    void fromOptionsTakesEverySetting();

private:
    QTemporaryDir m_dir;
};

// Qt Test calls this slot before any other, so the settings are redirected before
// fromOptionsTakesEverySetting() first asks for Options::instance().
void TestServerChoice::initTestCase()
{
    testenv::isolateSettings(m_dir);
}

// The hostname picks one of the servers built in fits(), so the rows must be read together with
// the servers and files listed there. A port of -1 stands for any port. The two last columns
// differ only where a filter, and not the connection, is what rules the server out.
void TestServerChoice::fits_data()
{
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("topology");
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("favoritesOnly");
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("withConfigs");
    QTest::addColumn<bool>("fits");        // as chosen
    QTest::addColumn<bool>("fitsAnyListed"); // with the list's filters off

    const int ovpn = PROTO_OPENVPN, pptp = PROTO_PPTP, sstp = PROTO_SSTP;
    const int shared = TOPO_SHARED, pub = TOPO_PUBLIC, ded = TOPO_DEDICATED;
    const int udp = TRANSPORT_UDP, tcp = TRANSPORT_TCP;
    const QString all = QStringLiteral("All"), asia = QStringLiteral("Asia");

    // Connection: the list's bits, then a file for OpenVPN.
    QTest::newRow("OpenVPN, file on the port") << "nl1" << ovpn << shared << udp << 1194 << false << all << true
                                               << true << true;
    // nl1 has one shared TCP file, on port 443, and it is found because the port is left open.
    QTest::newRow("OpenVPN, any port") << "nl1" << ovpn << shared << tcp << -1 << false << all << true << true
                                       << true;
    // The same server has files for TCP on 443 and for UDP on 1194, but none that joins TCP with
    // 1194: transport and port must match in one file.
    QTest::newRow("OpenVPN, no file on the port") << "nl1" << ovpn << shared << tcp << 1194 << false << all << true
                                                  << false << false;
    QTest::newRow("OpenVPN, no file for the transport") << "de1" << ovpn << shared << tcp << -1 << false << all
                                                        << true << false << false;
    QTest::newRow("OpenVPN, Public is the files' Dynamic") << "nl1" << ovpn << pub << udp << -1 << false << all
                                                           << true << true << true;
    // de1 does have a Public file for UDP, yet its list entry offers Shared only. A file cannot
    // make up for a missing bit in the list.
    QTest::newRow("OpenVPN, file but the list lacks the topology")
        << "de1" << ovpn << pub << udp << -1 << false << all << true << false << false;
    // A file for pp1 exists too, but its list entry has the PPTP and L2TP bits only.
    QTest::newRow("OpenVPN, file but the list lacks OpenVPN")
        << "pp1" << ovpn << shared << udp << -1 << false << all << true << false << false;
    // With withConfigs false the choice gets a null configs pointer, which must mean that no
    // OpenVPN server fits.
    QTest::newRow("OpenVPN, no files at all") << "nl1" << ovpn << shared << udp << -1 << false << all << false
                                              << false << false;
    // No file would match, and there is no file set at all, but transport, port and files count
    // for OpenVPN only.
    QTest::newRow("dial-up needs no file") << "pp1" << pptp << shared << tcp << 443 << false << all << false << true
                                           << true;
    QTest::newRow("dial-up, protocol missing") << "nl1" << sstp << shared << udp << -1 << false << all << true
                                               << false << false;
    QTest::newRow("dial-up, topology missing") << "pp1" << pptp << ded << udp << -1 << false << all << true << false
                                               << false;
    // The server is "Case" and the file belongs to "case", so the file is not found.
    QTest::newRow("hostname compared exactly with the files") << "Case" << ovpn << shared << udp << -1 << false
                                                              << all << true << false << false;
    // The list's filters: only the chosen value is affected by them.
    QTest::newRow("favourites only, a favourite") << "nl1" << ovpn << shared << udp << -1 << true << all << true
                                                  << true << true;
    QTest::newRow("favourites only, not one") << "de1" << ovpn << shared << udp << -1 << true << all << true
                                              << false << true;
    QTest::newRow("region matches") << "de1" << ovpn << shared << udp << -1 << false << asia << true << true << true;
    QTest::newRow("region differs") << "nl1" << ovpn << shared << udp << -1 << false << asia << true << false
                                    << true;
    // The region of pp1 is "asia" in lower case, and the comparison with "Asia" is exact.
    QTest::newRow("region in another case") << "pp1" << pptp << shared << udp << -1 << false << asia << true
                                            << false << true;
    // pp1 lacks SSTP, so taking the filters away does not help: anyListed() must not loosen the
    // connection part.
    QTest::newRow("filters do not make a server fit") << "pp1" << sstp << shared << udp << -1 << true << asia
                                                      << true << false << false;
}

void TestServerChoice::fits()
{
    QFETCH(QString, hostname);
    QFETCH(int, protocol);
    QFETCH(int, topology);
    QFETCH(int, transport);
    QFETCH(int, port);
    QFETCH(bool, favoritesOnly);
    QFETCH(QString, region);
    QFETCH(bool, withConfigs);
    QFETCH(bool, fits);
    QFETCH(bool, fitsAnyListed);

    // Each entry differs from the others in a way some row needs: bits, region, address or the
    // case of the name. Changing one can alter the meaning of several rows.
    const QVector<ServerInfo> servers = {
        server("nl1", PROTO_OPENVPN, TOPO_SHARED | TOPO_PUBLIC, "European Union", "10.0.0.1"),
        server("de1", PROTO_OPENVPN, TOPO_SHARED, "Asia", "10.0.0.2"),
        server("pp1", PROTO_PPTP | PROTO_L2TP, TOPO_SHARED, "asia", "10.0.0.3"),
        server("Case", PROTO_OPENVPN, TOPO_SHARED, "Asia", "10.0.0.4"),
    };
    OVPNConfigs configs;
    // Some files have no counterpart in the server list on purpose, such as de1 with Public, pp1
    // with OpenVPN and "case" in lower case.
    configs.setConfigs({config("nl1", TOPO_SHARED, TRANSPORT_UDP, 1194), config("nl1", TOPO_SHARED, TRANSPORT_TCP, 443),
                        config("nl1", TOPO_PUBLIC, TRANSPORT_UDP, 1194), config("de1", TOPO_SHARED, TRANSPORT_UDP, 53),
                        config("de1", TOPO_PUBLIC, TRANSPORT_UDP, 1194), config("pp1", TOPO_SHARED, TRANSPORT_UDP, 1194),
                        config("case", TOPO_SHARED, TRANSPORT_UDP, 1194)});

    ServerChoice choice;
    choice.protocol = protocol;
    choice.topology = topology;
    choice.transport = transport;
    choice.port = port;
    choice.favoritesOnly = favoritesOnly;
    choice.region = region;
    // Favourites are keyed by IP address, not by hostname. The entry is there in every row, so
    // only favoritesOnly decides whether it matters.
    choice.favorites.insert(QStringLiteral("10.0.0.1"), true);
    // The choice holds a plain pointer and does not own the files, so configs has to outlive it;
    // it is declared first for that reason.
    choice.configs = withConfigs ? &configs : nullptr;

    const auto it = std::find_if(servers.begin(), servers.end(),
                                 [&](const ServerInfo &s) { return s.hostname == hostname; });
    // Stops a row whose hostname is not in the list above before the end iterator is dereferenced.
    QVERIFY(it != servers.end());
    QCOMPARE(choice.fits(*it), fits);
    QCOMPARE(choice.anyListed().fits(*it), fitsAnyListed);
}

void TestServerChoice::fromOptionsTakesEverySetting()
{
    // Options is a single shared object, so these values remain set after the test; a test added
    // later that reads it must set its own.
    Options &o = Options::instance();
    o.setProtocol(PROTO_SSTP);
    o.setTopology(TOPO_DEDICATED);
    o.setOpenVpnProtocol(TRANSPORT_TCP);
    o.setOpenVpnPort(443);
    o.setShowFavorites(true);
    o.setRegion(QStringLiteral("Asia"));
    o.addFavorite(QStringLiteral("10.0.0.9"));
    OVPNConfigs configs;

    const ServerChoice c = ServerChoice::fromOptions(o, &configs);
    // QCOMPARE wants the same type on both sides, hence the casts from the constants to int.
    QCOMPARE(c.protocol, int(PROTO_SSTP));
    QCOMPARE(c.topology, int(TOPO_DEDICATED));
    QCOMPARE(c.transport, int(TRANSPORT_TCP));
    QCOMPARE(c.port, 443);
    QVERIFY(c.favoritesOnly);
    QCOMPARE(c.region, QStringLiteral("Asia"));
    QCOMPARE(c.favorites.keys(), QStringList{"10.0.0.9"});
    // The pointers are compared: the choice must refer to the caller's files and not to a copy.
    QCOMPARE(c.configs, &configs);

    // Only the two filters are reset, favourites to off and region to "All". Protocol and port are
    // checked again to show that they survive.
    const ServerChoice any = c.anyListed();
    QVERIFY(!any.favoritesOnly);
    QCOMPARE(any.region, QStringLiteral("All"));
    QCOMPARE(any.protocol, int(PROTO_SSTP));
    QCOMPARE(any.port, 443);
}

// Further test classes would need a main of their own, as this macro defines main() for the whole
// program.
QTEST_GUILESS_MAIN(TestServerChoice)
#include "tst_serverchoice.moc"
