/*
 * Checks which rows SortModel lets through and in what order, by reading host names and pings
 * through the proxy. The filter criteria travel through the shared Options instance, while the
 * OpenVPN files come from an OVPNConfigs handed over with setConfigs(); until then the proxy shows
 * the rows unfiltered. Pings and favourite toggles reach the proxy through its source model,
 * without an explicit invalidate(). The last case compares listedRows() and listedCount() with
 * what the proxy shows once the same choice is applied.
 */
#include "configs/ovpnconfigs.h"
#include "servers/serverchoice.h"
#include "servers/serversmodel.h"
#include "servers/sortmodel.h"
#include "settings/options.h"
#include "support/testenv.h"
#include "configrow.h"

#include <QtTest>

namespace {

// protocols and topologies are bit masks, so one server can offer several of each. The country
// code is the same for every server, which makes equal locations true ties unless a test changes
// it.
ServerInfo *makeServer(const QString &hostname, int protocols, int topologies, const QString &region,
                       const QString &ip, const QString &location = QStringLiteral("X"))
{
    auto *s = new ServerInfo;
    s->hostname = hostname;
    s->protocols = protocols;
    s->topologies = topologies;
    s->region = region;
    s->ipaddress = ip;
    s->location = location;
    s->countryCode = QStringLiteral("XX");
    return s;
}

// Walks the proxy from top to bottom and maps each row back to the source, so the result reflects
// both filtering and sorting.
QStringList visibleHostnames(const SortModel &proxy, const ServersModel &model)
{
    QStringList names;
    for (int r = 0; r < proxy.rowCount(); ++r)
        names << model.serverAt(proxy.mapToSource(proxy.index(r, 0)))->hostname;
    return names;
}

// Reads the number behind PingRole and not the display text, which is empty for an unmeasured
// server.
QList<int> visiblePings(const SortModel &proxy)
{
    QList<int> pings;
    for (int r = 0; r < proxy.rowCount(); ++r)
        pings << proxy.index(r, 1).data(ServersModel::PingRole).toInt();
    return pings;
}

// Writes the criteria to the shared Options and replaces the favourites instead of adding to them.
// It does not touch any proxy, so a caller whose proxy is already filtering has to refresh it.
void setFilterSettings(int protocol, int topology, int transport, int port, bool favoritesOnly, const QString &region,
                       const QStringList &favorites)
{
    Options &o = Options::instance();
    o.setProtocol(protocol);
    o.setTopology(topology);
    o.setOpenVpnProtocol(transport);
    o.setOpenVpnPort(port);
    o.setShowFavorites(favoritesOnly);
    o.setRegion(region);
    for (const QString &ip : o.favoriteList())
        o.removeFavorite(ip);
    for (const QString &ip : favorites)
        o.addFavorite(ip);
}

} // namespace

class TestSortModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void filter_data();
    void filter();
    void sortByLocationIsCaseSensitive();
    void sortByPingFollowsResults();
    void favoritesFilterFollowsToggle();
    void listedRowsAsTheTableWouldShow_data();
    void listedRowsAsTheTableWouldShow();

private:
    QTemporaryDir m_dir;
    // Owns the servers; the models in the tests work on the same pointers, and cleanup() frees
    // them.
    QVector<ServerInfo *> m_servers;
};

void TestSortModel::initTestCase()
{
    testenv::isolateSettings(m_dir);
    Options::instance();
}

// Options outlives each test, so the criteria go back to a fixed starting point in which port -1
// stands for any port and region "All" for any region.
void TestSortModel::cleanup()
{
    qDeleteAll(m_servers);
    m_servers.clear();
    setFilterSettings(PROTO_OPENVPN, TOPO_SHARED, TRANSPORT_UDP, -1, false, QStringLiteral("All"), {});
}

// The visible lists are in source order because filter() never sorts.
void TestSortModel::filter_data()
{
    QTest::addColumn<bool>("withConfigs");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("topology");
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("favoritesOnly");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QStringList>("favorites");
    QTest::addColumn<QStringList>("visible");

    const int ovpn = PROTO_OPENVPN, pptp = PROTO_PPTP, l2tp = PROTO_L2TP, sstp = PROTO_SSTP;
    const int shared = TOPO_SHARED, pub = TOPO_PUBLIC, mod = TOPO_MODULATING, ded = TOPO_DEDICATED;
    const int udp = TRANSPORT_UDP, tcp = TRANSPORT_TCP;
    const QString all = QStringLiteral("All");
    const QStringList none;

    // Every criterion here would hide servers, yet all eight are expected, since without
    // configurations the proxy does not filter.
    QTest::newRow("no configs yet: everything, unfiltered")
        << false << ovpn << ded << tcp << 443 << true << "Nowhere" << none
        << QStringList{"udp1", "tcp1", "tcp2", "noconf", "pptp", "sstp", "Case", "empty"};
    // udp1 has two matching files, on ports 1194 and 443, but appears once. Case is missing
    // because its file is named "case" and host names are compared exactly; noconf is missing
    // because it has no file.
    QTest::newRow("OpenVPN UDP any port Shared")
        << true << ovpn << shared << udp << -1 << false << all << none << QStringList{"udp1"};
    // tcp2 offers TCP too, but its file is for port 80, so it drops out here and returns in the
    // next row, where any port will do.
    QTest::newRow("OpenVPN TCP 443 Shared hides UDP-only server")
        << true << ovpn << shared << tcp << 443 << false << all << none << QStringList{"tcp1"};
    QTest::newRow("OpenVPN TCP any port Shared")
        << true << ovpn << shared << tcp << -1 << false << all << none << QStringList{"tcp1", "tcp2"};
    // tcp1 has a TCP file for Shared and a UDP file for Public. Topology, transport and port must
    // match within one file, which here is the Public one on UDP 1194.
    QTest::newRow("OpenVPN Public matches Dynamic files")
        << true << ovpn << pub << udp << 1194 << false << all << none << QStringList{"tcp1"};
    // TCP 443 is set but has no effect, since transport and port are matched against OpenVPN
    // files. udp1 passes through its PPTP bit.
    QTest::newRow("PPTP: no configuration test")
        << true << pptp << shared << tcp << 443 << false << all << none << QStringList{"udp1", "pptp"};
    QTest::newRow("SSTP Modulating")
        << true << sstp << mod << udp << -1 << false << all << none << QStringList{"sstp"};
    QTest::newRow("topology decides before protocol")
        << true << pptp << ded << udp << -1 << false << all << none << QStringList{};
    QTest::newRow("region compared exactly")
        << true << pptp << shared << udp << -1 << false << "Asia" << none << QStringList{"udp1"};
    QTest::newRow("region in other case matches nothing")
        << true << sstp << mod << udp << -1 << false << "Asia" << none << QStringList{};
    QTest::newRow("favourites only, none set: empty")
        << true << l2tp << shared << udp << -1 << true << all << none << QStringList{};
    QTest::newRow("favourites only")
        << true << l2tp << shared << udp << -1 << true << all << QStringList{"10.0.0.5"} << QStringList{"pptp"};
    // Both servers are favourites and offer PPTP, but udp1 is in Asia, so the region removes it.
    QTest::newRow("favourites and region together")
        << true << pptp << shared << udp << -1 << true << "North America" << QStringList{"10.0.0.1", "10.0.0.5"}
        << QStringList{"pptp"};
    QTest::newRow("favourite filter off ignores favourites")
        << true << pptp << shared << udp << -1 << false << all << QStringList{"10.0.0.5"} << QStringList{"udp1", "pptp"};
}

void TestSortModel::filter()
{
    QFETCH(bool, withConfigs);
    QFETCH(int, protocol);
    QFETCH(int, topology);
    QFETCH(int, transport);
    QFETCH(int, port);
    QFETCH(bool, favoritesOnly);
    QFETCH(QString, region);
    QFETCH(QStringList, favorites);
    QFETCH(QStringList, visible);

    const int ovpn = PROTO_OPENVPN;
    m_servers = {
        makeServer("udp1", ovpn | PROTO_PPTP, TOPO_SHARED, "Asia", "10.0.0.1"),
        makeServer("tcp1", ovpn, TOPO_SHARED | TOPO_PUBLIC, "European Union", "10.0.0.2"),
        makeServer("tcp2", ovpn, TOPO_SHARED, "Asia", "10.0.0.3"),
        makeServer("noconf", ovpn, TOPO_SHARED, "Asia", "10.0.0.4"),
        makeServer("pptp", PROTO_PPTP | PROTO_L2TP, TOPO_SHARED, "North America", "10.0.0.5"),
        makeServer("sstp", PROTO_SSTP, TOPO_MODULATING, "asia", "10.0.0.6"),
        makeServer("Case", ovpn, TOPO_SHARED, "Asia", "10.0.0.7"),   // its files say "case"
        makeServer("empty", 0, 0, "Asia", "10.0.0.8"),
    };
    // Declared before the proxy, which is given its address, so it is still alive when the proxy
    // is destroyed.
    OVPNConfigs configs;
    configs.setConfigs({
        config("udp1", TOPO_SHARED, TRANSPORT_UDP, 1194),
        config("udp1", TOPO_SHARED, TRANSPORT_UDP, 443),
        config("tcp1", TOPO_SHARED, TRANSPORT_TCP, 443),
        config("tcp1", TOPO_PUBLIC, TRANSPORT_UDP, 1194),
        config("tcp2", TOPO_SHARED, TRANSPORT_TCP, 80),
        config("case", TOPO_SHARED, TRANSPORT_UDP, 1194),
    });

    ServersModel model;
    model.setServers(m_servers);
    SortModel proxy;
    proxy.setSourceModel(&model);
    setFilterSettings(protocol, topology, transport, port, favoritesOnly, region, favorites);
    if (withConfigs)
        proxy.setConfigs(&configs);
    // The criteria were changed in Options, where the source model has no part, so the proxy is
    // told to filter again.
    proxy.invalidate();
    QCOMPARE(visibleHostnames(proxy, model), visible);
}

// Capitals sort before small letters by character code, which puts "amsterdam" after "Zurich". The
// two Zurich rows are split by country code: d has AA and comes before b with XX. Descending order
// is the exact reverse.
void TestSortModel::sortByLocationIsCaseSensitive()
{
    m_servers = {makeServer("a", 1, 1, "Asia", "10.0.1.1", "amsterdam"),
                 makeServer("b", 1, 1, "Asia", "10.0.1.2", "Zurich"),
                 makeServer("c", 1, 1, "Asia", "10.0.1.3", "Berlin"),
                 makeServer("d", 1, 1, "Asia", "10.0.1.4", "Zurich")};
    m_servers[3]->countryCode = QStringLiteral("AA");
    ServersModel model;
    model.setServers(m_servers);
    SortModel proxy;
    proxy.setSourceModel(&model);

    proxy.sort(0, Qt::AscendingOrder);
    QCOMPARE(visibleHostnames(proxy, model), (QStringList{"c", "d", "b", "a"}));
    proxy.sort(0, Qt::DescendingOrder);
    QCOMPARE(visibleHostnames(proxy, model), (QStringList{"a", "b", "d", "c"}));
}

void TestSortModel::sortByPingFollowsResults()
{
    for (int i = 0; i < 5; ++i)
        m_servers << makeServer(QString::number(i), 1, 1, "Asia", QStringLiteral("10.0.2.%1").arg(i + 1));
    ServersModel model;
    model.setServers(m_servers);
    SortModel proxy;
    proxy.setSourceModel(&model);
    // Sorted before any result arrives, so the positions checked below come from rows moving as
    // their pings change.
    proxy.sort(1, Qt::AscendingOrder);

    // Server i has the address ending in i + 1, so these reports give server 0 a ping of 40,
    // server 2 one of 15 and server 3 one of 0. Servers 1 and 4 stay at -1, which ascending order
    // places first.
    model.onPingFinished(true, 40, "10.0.2.1");
    model.onPingFinished(true, 15, "10.0.2.3");
    model.onPingFinished(true, 0, "10.0.2.4");
    QCOMPARE(visiblePings(proxy), (QList<int>{-1, -1, 0, 15, 40}));

    // Each new result moves its row at once.
    model.onPingFinished(true, 20, "10.0.2.2");
    QCOMPARE(visiblePings(proxy), (QList<int>{-1, 0, 15, 20, 40}));
    // The failure turns the 40 of server 0 into -1, so that row moves from the last place to the
    // front.
    model.onPingFinished(false, 0, "10.0.2.1");
    QCOMPARE(visiblePings(proxy), (QList<int>{-1, -1, 0, 15, 20}));

    proxy.sort(1, Qt::DescendingOrder);
    QCOMPARE(visiblePings(proxy), (QList<int>{20, 15, 0, -1, -1}));
}

void TestSortModel::favoritesFilterFollowsToggle()
{
    m_servers = {makeServer("a", PROTO_PPTP, TOPO_SHARED, "Asia", "10.0.3.1"),
                 makeServer("b", PROTO_PPTP, TOPO_SHARED, "Asia", "10.0.3.2")};
    // It holds no files, but handing it over is what switches filtering on. PPTP servers need no
    // file to pass.
    OVPNConfigs configs;
    ServersModel model;
    model.setServers(m_servers);
    SortModel proxy;
    proxy.setSourceModel(&model);
    setFilterSettings(PROTO_PPTP, TOPO_SHARED, TRANSPORT_UDP, -1, true, QStringLiteral("All"), {});
    proxy.setConfigs(&configs);
    QCOMPARE(proxy.rowCount(), 0);

    // The index belongs to the source model and not to the proxy, where no row is visible yet. No
    // invalidate() follows, so the toggle alone has to bring the row in.
    model.toggleFavorite(model.index(1, 0));
    QCOMPARE(visibleHostnames(proxy, model), QStringList{"b"});
    model.toggleFavorite(model.index(1, 0));
    QCOMPARE(proxy.rowCount(), 0);
}

// Column -1 asks Qt for the source order. The last row sets favourites and a region although no
// configurations are given, and both must then be ignored.
void TestSortModel::listedRowsAsTheTableWouldShow_data()
{
    QTest::addColumn<bool>("withConfigs");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("favoritesOnly");
    QTest::addColumn<QString>("region");
    const int asc = Qt::AscendingOrder, desc = Qt::DescendingOrder;
    const QString all = QStringLiteral("All"), asia = QStringLiteral("Asia");
    QTest::newRow("location ascending") << true << 0 << asc << false << all;
    QTest::newRow("location descending, equal texts") << true << 0 << desc << false << all;
    QTest::newRow("ping ascending, equal times") << true << 1 << asc << false << all;
    QTest::newRow("ping descending") << true << 1 << desc << false << all;
    QTest::newRow("unsorted") << true << -1 << asc << false << all;
    QTest::newRow("one region") << true << 1 << desc << false << asia;
    QTest::newRow("favourites only") << true << 0 << desc << true << all;
    QTest::newRow("no configs yet: every row") << false << 1 << asc << true << asia;
}

// Asks the proxy which rows a different choice would list, then really applies that choice and
// expects the same rows in the same order. Asking must leave the displayed rows as they are.
void TestSortModel::listedRowsAsTheTableWouldShow()
{
    QFETCH(bool, withConfigs);
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(bool, favoritesOnly);
    QFETCH(QString, region);

    // Times and places repeat on purpose: 40 occurs three times and 15 twice, so a different
    // treatment of ties would show up as a different order.
    const int pings[] = {40, -1, 15, 40, 15, -1, 40, 7};
    const char *locations[] = {"Oslo", "Rome", "Oslo", "Bern", "Rome", "Oslo", "Bern", "Rome"};
    QVector<OVPNConfig> files;
    for (int i = 0; i < 8; ++i) {
        const QString host = QStringLiteral("s%1").arg(i);
        // Servers 0, 3 and 6 are in Europe and the rest in Asia. For Asia, that leaves s1, s2, s4
        // and s7 once s5 is dropped for having no file.
        m_servers << makeServer(host, PROTO_OPENVPN, TOPO_SHARED, i % 3 ? "Asia" : "Europe",
                                QStringLiteral("10.0.4.%1").arg(i + 1), QLatin1String(locations[i]));
        if (i != 5)   // one server without a file
            files << config(host, TOPO_SHARED, TRANSPORT_UDP, 1194);
    }
    OVPNConfigs configs;
    configs.setConfigs(files);
    ServersModel model;
    model.setServers(m_servers);
    for (int i = 0; i < 8; ++i)
        model.onPingFinished(pings[i] >= 0, qMax(pings[i], 0), m_servers.at(i)->ipaddress);
    SortModel proxy;
    proxy.setSourceModel(&model);
    if (withConfigs)
        proxy.setConfigs(&configs);
    // Starts with favourites and region left open, so the choice asked about later can differ from
    // the one on display. The favourites are s0, s3 and s7; by descending location they come out
    // as s7 (Rome), s0 (Oslo), s3 (Bern).
    setFilterSettings(PROTO_OPENVPN, TOPO_SHARED, TRANSPORT_UDP, -1, false, QStringLiteral("All"),
                      {"10.0.4.1", "10.0.4.4", "10.0.4.8"});
    proxy.sort(column, Qt::SortOrder(order));

    // Asked while the table shows another choice, which it keeps showing.
    const QStringList shownBefore = visibleHostnames(proxy, model);
    // Takes the current choice and changes two members, so the other criteria stay equal to those
    // the proxy uses.
    ServerChoice choice = proxy.currentChoice();
    choice.favoritesOnly = favoritesOnly;
    choice.region = region;
    const QVector<int> rows = proxy.listedRows(choice);
    const int count = proxy.listedCount(choice);
    QCOMPARE(visibleHostnames(proxy, model), shownBefore);

    // The same two criteria now go into Options, which makes the proxy's own rows the yardstick
    // for the answers collected above.
    Options::instance().setShowFavorites(favoritesOnly);
    Options::instance().setRegion(region);
    proxy.invalidate();
    QStringList listed;
    // listedRows() returns source rows, so they index m_servers directly without mapping through
    // the proxy.
    for (int row : rows)
        listed << m_servers.at(row)->hostname;
    QCOMPARE(listed, visibleHostnames(proxy, model));
    QCOMPARE(count, proxy.rowCount());
}

QTEST_GUILESS_MAIN(TestSortModel)
#include "tst_sortmodel.moc"
