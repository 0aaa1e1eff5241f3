/*
 * Renders the kernel's IPv4 default routes in the layout of the Windows route tool.
 * routePrintDefaults reads /proc/net/route and hands the text, with the map from
 * interfaceAddresses, to renderRoutePrint, which works from its arguments alone. An unreadable
 * file gives an empty result, while a table without default routes still gives the headings and
 * the closing line.
 */
#include "platform/routeprint.h"
#include "platform/linux/routerows.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/route.h>
#include <netinet/in.h>

namespace platform {
namespace {

// First IPv4 address of each interface: the route tool's "Interface" column.
QHash<QString, QString> interfaceAddresses()
{
    QHash<QString, QString> result;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    for (ifaddrs *it = list; it; it = it->ifa_next) {
        // ifa_addr is null for an interface without an address, so it is tested before the family
        // is read.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name)
            continue;
        const QString name = QString::fromLocal8Bit(it->ifa_name);
        if (result.contains(name))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *sin = reinterpret_cast<const sockaddr_in *>(it->ifa_addr);
        if (::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
            result.insert(name, QString::fromLatin1(text));
    }
    ::freeifaddrs(list);
    return result;
}

QString dotted(quint32 raw)
{
    // /proc/net/route prints the address bytes as they are stored, so the
    // parsed value is already in network order.
    in_addr a;
    a.s_addr = raw;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return QString::fromLatin1(text);
}

// Text longer than width comes back whole, not cut.
QByteArray padded(const QString &text, int width)
{
    return text.rightJustified(width, QLatin1Char(' ')).toLatin1();
}

} // namespace

QByteArray renderRoutePrint(const QByteArray &procNetRoute, const QHash<QString, QString> &addresses)
{
    const QList<QByteArray> lines = procNetRoute.split('\n');
    QByteArray out;
    out += "IPv4 Route Table\r\n";
    out += "===========================================================================\r\n";
    out += "Active Routes:\r\n";
    out += "Network Destination        Netmask          Gateway       Interface  Metric\r\n";
    for (int i = 1; i < lines.size(); ++i) {
        // simplified() turns tabs and padding into single blanks, so the split yields no empty
        // fields between columns. The empty piece after the last newline has too few fields and is
        // skipped.
        const QList<QByteArray> f = lines.at(i).simplified().split(' ');
        if (f.size() < 8)
            continue;
        bool ok[5];
        const quint32 dest = f.at(1).toUInt(&ok[0], 16);
        const quint32 gateway = f.at(2).toUInt(&ok[1], 16);
        const unsigned flags = f.at(3).toUInt(&ok[2], 16);
        const unsigned metric = f.at(6).toUInt(&ok[3], 10);
        const quint32 mask = f.at(7).toUInt(&ok[4], 16);
        if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4]))
            continue;
        if (dest != 0 || mask != 0 || !(flags & RTF_UP) || (flags & RTF_REJECT))
            continue;
        const QString ifname = QString::fromLocal8Bit(f.at(0));
        const QString gw = (flags & RTF_GATEWAY) ? dotted(gateway) : QStringLiteral("On-link");
        const QString ifaddr = addresses.value(ifname, QStringLiteral("0.0.0.0"));
        // A metric has up to 10 digits: its column keeps a blank before it
        // rather than running into the interface address.
        out += padded(QStringLiteral("0.0.0.0"), 17) + padded(QStringLiteral("0.0.0.0"), 17)
            + padded(gw, 17) + padded(ifaddr, 16) + ' ' + padded(QString::number(metric), 6) + "\r\n";
    }
    out += "===========================================================================\r\n";
    return out;
}

QByteArray routePrintDefaults()
{
    // /proc/net/route is the main table of this network namespace, IPv4 only.
    QFile file(QStringLiteral("/proc/net/route"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return renderRoutePrint(file.readAll(), interfaceAddresses());
}

} // namespace platform
