// SortModel over 10,000 servers and 40,000 configuration entries: one
// invalidate (filter and sort), a sort by ping and a sort by location, and
// the model's serversByPing. Prints the median of several runs.
#include "configs/ovpnconfigs.h"
#include "servers/serversmodel.h"
#include "servers/sortmodel.h"
#include "settings/options.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Times a sorting and filtering proxy over a synthetic server list. main builds the servers and
// their configuration entries, sets the options, fills the model with pings, and only then
// attaches the proxy, so that none of the set-up is timed. Each measurement passes a lambda to
// medianMs, which runs it the given number of times, sorts the times and returns the middle one:
// index 4 of 9, or 1 of 3. It needs at least one run. The targets are printed but not compared, so
// the exit code is 0 however slow the result.
double medianMs(int runs, const std::function<void()> &f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer e;
        e.start();
        f();
        t.push_back(e.nsecsElapsed() / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settingsDir;   // never the user's settings
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toLocal8Bit());
    // setPath affects only QSettings objects created after it, so the redirection has to come
    // before the first Options::instance() below.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());

    const int servers = 10000;
    static const char *regions[] = {"North America", "European Union", "Eastern Europe", "Asia"};
    // The fixed seed gives the same locations and pings on each run of the program, which keeps
    // results comparable.
    QRandomGenerator rng(42);
    QVector<ServerInfo *> list;
    QVector<OVPNConfig> entries;
    for (int i = 0; i < servers; ++i) {
        auto *s = new ServerInfo;
        s->hostname = QStringLiteral("srv%1").arg(i);
        // Addresses must be unique, as ping results are reported by address below: i = 9999 gives
        // 10.0.39.15.
        s->ipaddress = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256);
        s->location = QStringLiteral("City%1").arg(rng.bounded(100000));
        s->countryCode = QStringLiteral("C%1").arg(QChar('A' + i % 26));
        s->region = QString::fromLatin1(regions[i % 4]);
        s->protocols = PROTO_OPENVPN | (i % 3 ? PROTO_PPTP : 0);
        s->topologies = TOPO_SHARED | (i % 2 ? TOPO_PUBLIC : 0);
        list << s;
        // Four files per server; a tenth of the servers have none for UDP Shared.
        const int topo = i % 10 ? TOPO_SHARED : TOPO_DEDICATED;
        for (int k = 0; k < 4; ++k) {
            OVPNConfig c;
            c.hostname = s->hostname;
            // Entries 0 and 1 carry the server's own topology and 2 and 3 are Public, while even k
            // means UDP on 1194 and odd k TCP on 443.
            c.topology = k < 2 ? topo : TOPO_PUBLIC;
            c.transport = k % 2 ? TRANSPORT_TCP : TRANSPORT_UDP;
            c.port = k % 2 ? 443 : 1194;
            c.path = QStringLiteral("/tmp/%1-%2.ovpn").arg(s->hostname).arg(k);
            entries << c;
        }
    }
    OVPNConfigs configs;
    configs.setConfigs(entries);

    Options &o = Options::instance();
    // OpenVPN over UDP with Shared topology matches entry k = 0 of the servers whose index is not
    // a multiple of 10, which is 9,000 of the 10,000.
    o.setProtocol(PROTO_OPENVPN);
    o.setTopology(TOPO_SHARED);
    o.setOpenVpnProtocol(TRANSPORT_UDP);
    o.setOpenVpnPort(-1);
    o.setShowFavorites(false);
    o.setRegion(QStringLiteral("All"));

    ServersModel model;
    model.setServers(list);
    for (int i = 0; i < servers; ++i) {
        // About one server in ten gets -1, a failed ping, which is reported as false with a time
        // of 0; the others succeed with 0 to 399.
        const int ping = rng.bounded(10) == 0 ? -1 : int(rng.bounded(400));
        model.onPingFinished(ping >= 0, qMax(ping, 0), list.at(i)->ipaddress);
    }
    SortModel proxy;
    proxy.setSourceModel(&model);
    proxy.setConfigs(&configs);
    // Sorted once before timing, so that the invalidate measured first has a sort to redo as well
    // as the filter.
    proxy.sort(0, Qt::AscendingOrder);

    printf("%-44s %10s %10s %8s\n", "sort model (10,000 servers, 40,000 files)", "median ms", "target ms", "rows");
    // The proxy rebuilds its mapping lazily: count the rows to pay for it.
    const double inv = medianMs(9, [&] {
        proxy.invalidate();
        proxy.rowCount();
    });
    printf("%-44s %10.2f %10d %8d\n", "invalidate (filter + sort by location)", inv, 20, proxy.rowCount());
    const double byPing = medianMs(9, [&] {
        // Alternating the direction makes each call ask for an order the proxy does not already
        // have, since repeating the current one could return without sorting. A run therefore
        // holds two sorts, and the median is halved.
        proxy.sort(1, Qt::DescendingOrder);
        proxy.rowCount();
        proxy.sort(1, Qt::AscendingOrder);
        proxy.rowCount();
    }) / 2;
    printf("%-44s %10.2f %10s %8d\n", "sort by ping", byPing, "-", proxy.rowCount());
    const double byLocation = medianMs(9, [&] {
        proxy.sort(0, Qt::DescendingOrder);
        proxy.rowCount();
        proxy.sort(0, Qt::AscendingOrder);
        proxy.rowCount();
    }) / 2;
    printf("%-44s %10.2f %10s %8d\n", "sort by location", byLocation, "-", proxy.rowCount());
    // Column -1 puts the proxy back in source order, so the next invalidate pays for filtering
    // alone.
    proxy.sort(-1);
    const double filterOnly = medianMs(9, [&] {
        proxy.invalidate();
        proxy.rowCount();
    });
    printf("%-44s %10.2f %10s %8d\n", "invalidate, unsorted (filter only)", filterOnly, "-", proxy.rowCount());
    QVector<ServerInfo *> ordered;
    const double byPingList = medianMs(3, [&] { model.serversByPing(ordered); });
    // The last column here is the size of the list serversByPing filled, not the proxy's row
    // count.
    printf("%-44s %10.2f %10s %8d\n", "serversByPing", byPingList, "50", ordered.size());

    qDeleteAll(list);
    return 0;
}
