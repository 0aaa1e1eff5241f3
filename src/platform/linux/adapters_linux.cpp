/*
 * Answers adapter and DNS questions on Linux from the link attributes under /sys/class/net, from
 * systemd-resolved through the resolvectl tool, and from /etc/resolv.conf. Listing builds each
 * entry from sysfs; the link name it stores is what the DNS query later uses to find the link
 * again. One check decides whether systemd-resolved is in charge, and both the DNS query and the
 * cache flush follow it. Nothing is cached between calls, and a resolvectl run can block the
 * caller for about five seconds.
 */
#include "platform/adapters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <arpa/inet.h>

namespace platform {
namespace {

// Kernel link types (linux/if_arp.h).
constexpr int ARPHRD_ETHER_ = 1;
constexpr int ARPHRD_PPP_ = 512;
constexpr int ARPHRD_LOOPBACK_ = 772;
constexpr int ARPHRD_NONE_ = 65534;
constexpr unsigned IFF_TAP_ = 0x0002;

const QString sysNet = QStringLiteral("/sys/class/net/");

// A missing or unreadable attribute gives an empty array, which the number conversions in
// listAdapters turn into a failure or 0.
QByteArray readSys(const QString &link, const char *attribute)
{
    QFile f(sysNet + link + QLatin1Char('/') + QLatin1String(attribute));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().trimmed();
}

// inet_pton wants all four decimal parts, so "10.1", an IPv6 address and empty text are refused.
bool isIPv4(const QString &text)
{
    in_addr a;
    return ::inet_pton(AF_INET, text.toLatin1().constData(), &a) == 1;
}

bool resolvedRuns()
{
    // The variable overrides detection; unset or holding another value, it leaves the decision to
    // whether the service's socket exists.
    const QByteArray forced = qgetenv("VORLENVPN_DNS_BACKEND");
    if (forced == "resolvconf")
        return false;
    if (forced == "resolved")
        return true;
    return QFileInfo::exists(QStringLiteral("/run/systemd/resolve/io.systemd.Resolve"));
}

// Without systemd-resolved every link uses the system-wide nameservers.
QStringList resolvConfNameServers()
{
    QStringList result;
    QFile f(QStringLiteral("/etc/resolv.conf"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return result;
    while (!f.atEnd()) {
        const QStringList words = QString::fromLatin1(f.readLine()).simplified().split(QLatin1Char(' '));
        if (words.size() >= 2 && words.at(0) == QLatin1String("nameserver") && isIPv4(words.at(1)))
            result << words.at(1);
    }
    return result;
}

bool resolvedLinkServers(const QString &link, QStringList *servers)
{
    // "Link 2 (eth0): 192.168.1.1 192.168.1.2#dns.example"
    QProcess p;
    p.start(QStringLiteral("resolvectl"), {QStringLiteral("dns"), link});
    // Also false when resolvectl is not installed, since the process then never starts.
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const int colon = out.indexOf(QLatin1String("):"));
    if (colon < 0)
        return false;
    const QStringList words = out.mid(colon + 2).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "1.2.3.4:853#name" is the server 1.2.3.4; IPv6 servers are not listed,
    // as GetPerAdapterInfo lists none either.
    for (QString w : words) {
        w = w.section(QLatin1Char('#'), 0, 0);
        // A single colon can only separate a port; an IPv6 address has at least two, stays whole
        // and fails isIPv4.
        if (w.count(QLatin1Char(':')) == 1)
            w = w.section(QLatin1Char(':'), 0, 0);
        if (isIPv4(w))
            *servers << w;
    }
    return true;
}

} // namespace

bool listAdapters(QVector<AdapterInfo> *adapters)
{
    adapters->clear();
    QDir dir(sysNet);
    if (!dir.exists())
        return false;
    // Sorted by index, the order in which the kernel made the links.
    QMap<unsigned, AdapterInfo> byIndex;
    const QStringList links = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &link : links) {
        AdapterInfo a;
        a.name = link;
        bool ok = false;
        a.index = readSys(link, "ifindex").toUInt(&ok);
        // A link that vanished since the directory was read has no index left and is skipped.
        if (!ok)
            continue;
        const int arp = readSys(link, "type").toInt();
        const bool tuntap = QFileInfo::exists(sysNet + link + QStringLiteral("/tun_flags"));
        const bool wireless = QFileInfo::exists(sysNet + link + QStringLiteral("/wireless"))
            || QFileInfo::exists(sysNet + link + QStringLiteral("/phy80211"));
        // A TAP link counts as Ethernet here, so only its description sets it apart from a network
        // card.
        if (arp == ARPHRD_ETHER_)
            a.type = wireless ? ADAPTER_TYPE_IEEE80211 : ADAPTER_TYPE_ETHERNET;
        else if (arp == ARPHRD_LOOPBACK_)
            a.type = ADAPTER_TYPE_LOOPBACK;
        else if (arp == ARPHRD_PPP_)
            a.type = ADAPTER_TYPE_PPP;
        else if (arp == ARPHRD_NONE_)
            a.type = ADAPTER_TYPE_TUNNEL;
        else
            a.type = ADAPTER_TYPE_OTHER;

        if (tuntap) {
            // The attribute is hexadecimal text: 0x1002 has the TAP bit, 0x1001 does not. Both
            // descriptions contain "TAP", so a search for that word finds tun links too.
            const unsigned flags = readSys(link, "tun_flags").toUInt(nullptr, 16);
            a.description = (flags & IFF_TAP_) ? QStringLiteral("TAP virtual Ethernet adapter ") + link
                                               : QStringLiteral("TAP virtual tunnel adapter ") + link;
        } else {
            // A target ending in "/e1000e" gives "e1000e eth0"; links without a device, such as
            // lo, keep their bare name.
            const QString driver = QFileInfo(sysNet + link + QStringLiteral("/device/driver")).symLinkTarget();
            a.description = driver.isEmpty() ? link : QFileInfo(driver).fileName() + QLatin1Char(' ') + link;
        }
        byIndex.insert(a.index, a);
    }
    for (const AdapterInfo &a : qAsConst(byIndex))
        adapters->append(a);
    return true;
}

bool adapterDnsServers(const AdapterInfo &adapter, QStringList *servers)
{
    servers->clear();
    // Without this check a link that is gone would be given the system-wide servers and true.
    if (!QFileInfo::exists(sysNet + adapter.name))
        return false;
    if (resolvedRuns())
        return resolvedLinkServers(adapter.name, servers);
    *servers = resolvConfNameServers();
    return true;
}

bool notifyDhcpConfigChange(const QString &)
{
    // The helper's change already reached the resolver; there is no DHCP
    // client to tell.
    return true;
}

void flushResolverCache()
{
    if (!resolvedRuns() || QStandardPaths::findExecutable(QStringLiteral("resolvectl")).isEmpty())
        return;
    QProcess p;
    p.start(QStringLiteral("resolvectl"), {QStringLiteral("flush-caches")});
    // Leaving the function destroys p, which would kill a resolvectl still running.
    p.waitForFinished(5000);
}

} // namespace platform
