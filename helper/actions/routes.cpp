#include "actions.h"
#include "../log.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace helper {
namespace {

// The link a default route through `address` belongs on: the link that has
// it as its own address (*onLink: a route on the link itself, as PPP or LTE
// have), or whose subnet or point-to-point peer holds it. Loopback links
// and links that are down never qualify. Empty when none does.
QString directlyConnectedLink(const QString &address, bool *onLink)
{
    in_addr wanted {};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &wanted) != 1)
        return QString();
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return QString();
    QString own, subnet;
    for (ifaddrs *it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name)
            continue;
        if ((it->ifa_flags & IFF_LOOPBACK) || !(it->ifa_flags & IFF_UP))
            continue;
        const quint32 addr = reinterpret_cast<const sockaddr_in *>(it->ifa_addr)->sin_addr.s_addr;
        const quint32 mask = it->ifa_netmask
            ? reinterpret_cast<const sockaddr_in *>(it->ifa_netmask)->sin_addr.s_addr : 0xffffffffu;
        const QString name = QString::fromLocal8Bit(it->ifa_name);
        if (addr == wanted.s_addr) {
            if (own.isEmpty())
                own = name;
            continue;
        }
        bool peer = false;
        if ((it->ifa_flags & IFF_POINTOPOINT) && it->ifa_dstaddr && it->ifa_dstaddr->sa_family == AF_INET)
            peer = reinterpret_cast<const sockaddr_in *>(it->ifa_dstaddr)->sin_addr.s_addr == wanted.s_addr;
        // A /32 holds only the link's own address; the network and broadcast
        // addresses of a wider subnet are no gateway either.
        const bool inSubnet = mask != 0xffffffffu && (addr & mask) == (wanted.s_addr & mask)
            && (wanted.s_addr & ~mask) != 0 && (wanted.s_addr & ~mask) != ~mask;
        if ((peer || inSubnet) && subnet.isEmpty())
            subnet = name;
    }
    ::freeifaddrs(list);
    *onLink = !own.isEmpty();
    return *onLink ? own : subnet;
}

} // namespace

// Routes live in this network namespace's main table, the one route(8) on
// Windows shows.
bool deleteDefaultRoutes(int *exitCode)
{
    // One default route goes per call; a cap keeps a kernel that keeps
    // answering success from holding the helper.
    int deleted = 0;
    for (int i = 0; i < 256; ++i) {
        const ToolResult r = runTool(QStringLiteral("ip"), {QStringLiteral("-4"), QStringLiteral("--"), QStringLiteral("route"),
                                                           QStringLiteral("del"), QStringLiteral("default")});
        if (!r.ran) {
            if (deleted == 0)
                return false;
            break;
        }
        if (r.exitCode != 0)
            break;
        ++deleted;
    }
    logLine(QStringLiteral("route DELETE 0.0.0.0: %1 default route(s) deleted").arg(deleted));
    // As route.exe: deleting what is not there is an error.
    *exitCode = deleted > 0 ? 0 : 1;
    return true;
}

bool addDefaultRoute(const QString &gateway, int *exitCode)
{
    // A default route goes back only where one can have been: through a
    // gateway on a directly connected link, or on the link whose own address
    // this is (Windows writes such a route with the interface's address).
    bool onLink = false;
    const QString link = directlyConnectedLink(gateway, &onLink);
    if (link.isEmpty()) {
        logLine(QStringLiteral("route ADD via %1 refused: no directly connected link holds it").arg(gateway));
        *exitCode = 2;   // as ip(8) answers for a gateway off every link
        return true;
    }
    // append, not add: Windows keeps several default routes side by side.
    QStringList args{QStringLiteral("-4"), QStringLiteral("--"), QStringLiteral("route"), QStringLiteral("append"),
                     QStringLiteral("default")};
    if (!onLink)
        args << QStringLiteral("via") << gateway;
    args << QStringLiteral("dev") << link;
    const ToolResult r = runTool(QStringLiteral("ip"), args);
    if (!r.ran)
        return false;
    if (r.exitCode != 0)
        logLine(QStringLiteral("route ADD via %1 failed: %2").arg(gateway, QString::fromLocal8Bit(r.err.trimmed())));
    else if (onLink)
        logLine(QStringLiteral("route ADD: default route on %1 (the link of %2)").arg(link, gateway));
    *exitCode = r.exitCode;
    return true;
}

} // namespace helper
