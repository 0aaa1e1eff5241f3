// Prints the time parseServerList takes for 1,000 and 10,000 servers
// (median of several runs), beside its peer: reading the same records
// through QJsonDocument. Target: 10,000 servers under 20 ms.
#include "servers/getserverlist.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <vector>

// Builds a JSON array of made-up servers and times two ways of reading it on the same bytes. For
// each size, main first runs parseServerList 15 times on a fresh GetServerList, then 15 times
// fills ServerInfo objects through QJsonDocument, and prints both medians on one row. Building the
// document stays outside both timings. A parse that fails or yields the wrong number of servers
// ends the program with exit code 1, while the target is only printed, so a slow run still returns
// 0.
static QByteArray document(int count)
{
    static const char *regions[] = {"North America", "European Union", "Eastern Europe", "Asia"};
    static const char *topologies[] = {"Shared,Public", "Shared,Modulating", "Dedicated", "Shared,Public,Modulating,Dedicated"};
    static const char *protocols[] = {"OpenVPN,L2TP,SSTP,PPTP", "OpenVPN", "L2TP/IPsec,SSTP", "OpenVPN,PPTP"};
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        QJsonObject o;
        o["hostname"] = QStringLiteral("Server%1").arg(i);
        o["name"] = QStringLiteral("server%1.vorlenvpn.example").arg(i);
        // Keeps addresses distinct and the last octet within 1 to 250: i = 9999 gives 9999 / 250 =
        // 39 and 9999 % 250 + 1 = 250, so 198.51.39.250.
        o["ipaddress"] = QStringLiteral("198.51.%1.%2").arg(i / 250 % 250).arg(i % 250 + 1);
        o["location"] = QStringLiteral("City %1").arg(i % 97);
        o["topology"] = topologies[i % 4];
        o["protocol"] = protocols[i % 4];
        o["region"] = regions[i % 4];
        o["countryName"] = QStringLiteral("Country %1").arg(i % 50);
        o["countryCode"] = QStringLiteral("C%1").arg(char('A' + i % 26));
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

int main()
{
    std::printf("%-34s %12s %14s %10s\n", "benchmark", "median ms", "QJsonDocument", "target ms");
    for (int count : {1000, 10000}) {
        const QByteArray json = document(count);
        std::vector<double> times;
        for (int run = 0; run < 15; ++run) {
            GetServerList list;
            QElapsedTimer t;
            t.start();
            const bool ok = list.parseServerList(json);
            // Read while list is still alive, so its destructor is not counted; the peer below
            // likewise stops its clock before qDeleteAll.
            times.push_back(t.nsecsElapsed() / 1e6);
            if (!ok || list.servers().size() != count) {
                std::fprintf(stderr, "parse failed\n");
                return 1;
            }
        }
        std::sort(times.begin(), times.end());
        std::vector<double> peer;
        for (int run = 0; run < 15; ++run) {
            QElapsedTimer t;
            t.start();
            QVector<ServerInfo *> records;
            // The loop keeps the temporary array alive until it ends, and the parse itself falls
            // inside the timing.
            for (const QJsonValue &v : QJsonDocument::fromJson(json).array()) {
                const QJsonObject o = v.toObject();
                auto *s = new ServerInfo;
                s->hostname = o.value(QLatin1String("hostname")).toString();
                s->name = o.value(QLatin1String("name")).toString();
                s->ipaddress = o.value(QLatin1String("ipaddress")).toString();
                s->location = o.value(QLatin1String("location")).toString();
                // Topologies and protocols go through setters that take the comma-separated text,
                // so that work counts towards the peer's time too.
                s->setTopologies(o.value(QLatin1String("topology")).toString());
                s->setProtocols(o.value(QLatin1String("protocol")).toString());
                s->region = o.value(QLatin1String("region")).toString();
                s->countryName = o.value(QLatin1String("countryName")).toString();
                s->countryCode = o.value(QLatin1String("countryCode")).toString();
                records << s;
            }
            peer.push_back(t.nsecsElapsed() / 1e6);
            qDeleteAll(records);
        }
        std::sort(peer.begin(), peer.end());
        // With 15 sorted times, index 15 / 2 = 7 is the middle one.
        std::printf("parseServerList %-6d servers      %12.2f %14.2f %10s\n", count, times[times.size() / 2],
                    peer[peer.size() / 2], count == 10000 ? "20" : "-");
    }
    return 0;
}
