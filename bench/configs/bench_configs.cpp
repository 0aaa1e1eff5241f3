// Prints collectConfigs over 40,000 files and the per-call cost of hasConfig,
// hasConfigExact and portsForServer over 40,000 entries. Target: one
// hasConfig under 2 microseconds (the server filter calls it per server on
// every settings change).
#include "configs/ovpnconfigs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

namespace {

// Used for file names only; entries() writes a topology as the bit 1 << t instead.
const char *kTopology[] = {"Shared", "Dynamic", "Modulating", "Dedicated"};
const int kPorts[] = {53, 443, 1194, 1195, 8443};

// 4,000 servers x 4 topologies x 2 transports + 8,000 more port variants = 40,000.
QVector<OVPNConfig> entries(int servers)
{
    QVector<OVPNConfig> list;
    // Ten entries per server: 4 topologies x 2 transports, plus the 2 extras below. 4,000 servers
    // reserve 40,000.
    list.reserve(servers * 10);
    for (int s = 0; s < servers; ++s) {
        for (int t = 0; t < 4; ++t) {
            for (int tr = 1; tr <= 2; ++tr) {
                OVPNConfig c;
                c.hostname = QStringLiteral("Server%1").arg(s);
                // One bit per topology (1, 2, 4, 8), so a query can ask for several at once; main
                // passes 15 for all four.
                c.topology = 1 << t;
                c.transport = tr;
                // Spreads the ports over the servers: server 0 with t = 0 and tr = 1 takes
                // kPorts[1], which is 443.
                c.port = kPorts[(s + t + tr) % 5];
                list << c;
            }
        }
        // The extras repeat topology 1 and transport 1 with ports 2000 and 2001. Together with the
        // entry from the loop above, a server then has three ports for portsForServer(name, 1, 1)
        // to gather.
        for (int extra = 0; extra < 2; ++extra) {
            OVPNConfig c;
            c.hostname = QStringLiteral("Server%1").arg(s);
            c.topology = 1;
            c.transport = 1;
            c.port = 2000 + extra;
            list << c;
        }
    }
    return list;
}

template<typename F>
double nsPerCall(int calls, F f)
{
    // The loop and the call of f are part of the figure. f receives the call's index, from which
    // the callers pick a server and a filter.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        f(i);
    return double(t.nsecsElapsed()) / calls;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int servers = 4000;
    std::printf("%-44s %14s %10s\n", "benchmark", "figure", "target");

    {
        // Has its own scope, so these configs and their files' entries are out of the way before
        // the lookups are timed.
        OVPNConfigs configs;
        const QString root = configs.tempPath();
        int files = 0;
        for (int s = 0; s < servers && files < 40000; ++s) {
            // 40 is a multiple of 4, so a country always falls under the same region: 40
            // directories with 100 servers each.
            const QString dir = QStringLiteral("%1/Region%2/Country%3").arg(root).arg(s % 4).arg(s % 40);
            QDir().mkpath(dir);
            for (int t = 0; t < 4; ++t) {
                // Shares ten files among four topologies: 10 / 4 gives 2 each, and the first 10 %
                // 4 = 2 topologies get one more, so 3 + 3 + 2 + 2.
                for (int v = 0; v < 10 / 4 + (t < 10 % 4); ++v) {
                    QFile f(QStringLiteral("%1/Server%2 XX %3 %4 %5.ovpn").arg(dir).arg(s).arg(kTopology[t])
                                .arg(v % 2 ? "TCP" : "UDP").arg(kPorts[v % 5] + t));
                    f.open(QIODevice::WriteOnly);
                    f.write("client\ncipher AES-256-CBC\n");
                    ++files;
                }
            }
        }
        // Started after the files are written, so only the collection is timed.
        QElapsedTimer t;
        t.start();
        const bool ok = configs.collectConfigs();
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("collectConfigs, %d files %18.1f ms %10s\n", configs.configs().size(), ms, "-");
        if (!ok)
            return 1;
    }

    OVPNConfigs configs;
    configs.setConfigs(entries(servers));
    const int calls = 400000;
    // Built ahead, so that formatting a name is not counted in the lookups.
    QVector<QString> names;
    for (int s = 0; s < servers; ++s)
        names << QStringLiteral("Server%1").arg(s);
    // Volatile, so the compiler has to keep the additions and with them the results of the calls.
    volatile int sink = 0;
    // 400,000 calls go round the 4,000 names 100 times. As 4,000 is a multiple of 4, a name always
    // meets the same filter: Server5 is asked for transport 2 and topology 2 each time.
    const double has = nsPerCall(calls, [&](int i) { sink += configs.hasConfig(names[i % servers], 1 + i % 2, 1 << (i % 4), -1); });
    // Topology 8 with transport 2 has port 8443 where (s + 3 + 2) % 5 is 4, so one server in five
    // matches and the others are misses on the port.
    const double hasPort = nsPerCall(calls, [&](int i) { sink += configs.hasConfig(names[i % servers], 2, 8, 8443); });
    const double exact = nsPerCall(calls, [&](int i) { sink += configs.hasConfigExact(names[i % servers], 1, 1 << (i % 4), 443); });
    const double ports = nsPerCall(calls, [&](int i) { sink += configs.portsForServer(names[i % servers], 1, 1).size(); });
    const double missing = nsPerCall(calls, [&](int i) { sink += configs.hasConfig(QStringLiteral("Nobody"), 1, 15, i % 2 ? -1 : 443); });
    // Peer: the same question answered by a scan of the whole list.
    const QVector<OVPNConfig> &all = configs.configs();
    // Far fewer calls, since each one walks the list up to its match. 7919 and 4,000 share no
    // factor, so the 2,000 calls ask for 2,000 different servers spread over the whole list.
    const double scan = nsPerCall(2000, [&](int i) {
        const QString &h = names[(i * 7919) % servers];
        for (const OVPNConfig &c : all) {
            if (c.hostname == h && (c.topology & 8) && c.transport == 2) {
                ++sink;
                break;
            }
        }
    });
    std::printf("hasConfig, %d entries, port -1 %15.0f ns %10s\n", configs.configs().size(), has, "2000");
    std::printf("  peer: linear scan per call %16.0f ns %10s\n", scan, "-");
    std::printf("hasConfig, %d entries, exact port %12.0f ns %10s\n", configs.configs().size(), hasPort, "2000");
    std::printf("hasConfig, unknown server %18.0f ns %10s\n", missing, "2000");
    std::printf("hasConfigExact, %d entries %14.0f ns %10s\n", configs.configs().size(), exact, "-");
    std::printf("portsForServer, %d entries %14.0f ns %10s\n", configs.configs().size(), ports, "-");
    return sink == -1;
}
