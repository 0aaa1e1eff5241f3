#include "protection/dnsleaks.h"

#include "protection/systemaccess.h"

#include <QDebug>
#include <QSettings>

#include <limits>

namespace {

const QString kOldDnsKey = QStringLiteral("oldDnsLeak");
const QString kTunnelKey = QStringLiteral("tunnelDnsLink");
const QString kRuler = QStringLiteral("--------------------------------------------");

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

DnsLeaks::DnsLeaks() = default;

DnsLeaks::~DnsLeaks()
{
    setEnabled(false);
    releaseTunnelServers();
}

void DnsLeaks::useTunnelServers(const QString &link, const QStringList &servers)
{
    if (link.isEmpty() || servers.isEmpty())
        return;
    // Recorded first: a crash right after the change still finds it.
    QSettings().setValue(kTunnelKey, link);
    const bool ok = regSetDNS(link, servers.join(QLatin1Char(',')));
    qDebug().noquote() << QStringLiteral("Tunnel DNS on ") + link + QStringLiteral(": ") + servers.join(QLatin1Char(','))
            + QStringLiteral(" : ") + boolText(ok);
    flushResolverCache();
}

void DnsLeaks::releaseTunnelServers()
{
    QSettings settings;
    const QString link = settings.value(kTunnelKey).toString();
    if (link.isEmpty())
        return;
    bool reached = false;
    regSetDNS(link, QString(), &reached);
    qDebug().noquote() << QStringLiteral("Tunnel DNS off ") + link;
    // A link that is gone has taken its settings with it; only a helper
    // that did not answer leaves something to do later.
    if (reached)
        settings.remove(kTunnelKey);
    flushResolverCache();
}

bool DnsLeaks::isActive()
{
    return QSettings().contains(kOldDnsKey);
}

void DnsLeaks::setEnabled(bool on)
{
    if (isActive() == on)
        return;
    QSettings settings;
    if (on) {
        qDebug().noquote() << QStringLiteral("------------------ DNS LEAK ON -------------");
        QVariantMap previous;
        applyDns(QStringLiteral("0.0.0.0,0.0.0.0"), previous);
        qDebug() << previous;
        qDebug().noquote() << kRuler;
        settings.setValue(kOldDnsKey, previous);
    } else {
        qDebug().noquote() << QStringLiteral("------------------ DNS LEAK OFF -------------");
        const QVariantMap left = restoreDns(settings.value(kOldDnsKey).toMap());
        qDebug().noquote() << kRuler;
        // What the helper could not be asked to write back stays recorded,
        // or it would be lost with the adapter left without DNS. What it
        // refused stays out, or the protection would count as on for good.
        if (left.isEmpty())
            settings.remove(kOldDnsKey);
        else
            settings.setValue(kOldDnsKey, left);
    }
}

void DnsLeaks::applyDns(const QString &dns, QVariantMap &previous)
{
    previous.clear();
    protection::SystemAccess &sys = protection::systemAccess();
    QVector<platform::AdapterInfo> adapters;
    if (!sys.listAdapters(&adapters))
        return;
    // Every adapter's servers are read before any is changed: where adapters
    // share one resolver configuration (one resolv.conf for all links), the
    // second would otherwise record the blocked list of the first.
    QStringList changing;
    for (const platform::AdapterInfo &adapter : qAsConst(adapters)) {
        if (adapter.type != platform::ADAPTER_TYPE_ETHERNET && adapter.type != platform::ADAPTER_TYPE_IEEE80211)
            continue;
        QStringList servers;
        if (!sys.adapterDnsServers(adapter, &servers))
            continue;
        if (adapter.description.contains(QLatin1String("TAP"), Qt::CaseSensitive))
            continue;
        qDebug().noquote() << QStringLiteral("pAdapterInfo->Description: ") + adapter.description;
        const QString list = servers.join(QLatin1Char(','));
        qDebug().noquote() << QStringLiteral("AdapterName: ") << adapter.name << QStringLiteral("DNS server: ") << list;
        previous[adapter.name] = list;
        changing << adapter.name;
    }
    // Recorded before anything changes, so a crash in the middle still
    // leaves every changed adapter in the store.
    if (!changing.isEmpty())
        QSettings().setValue(kOldDnsKey, previous);
    for (const QString &name : qAsConst(changing)) {
        qDebug().noquote() << QStringLiteral("RegSetDNS: ") + boolText(regSetDNS(name, dns));
        qDebug().noquote() << QStringLiteral("NotifyIPChange: ") + boolText(notifyIPChange(name));
    }
    flushResolverCache();
}

QVariantMap DnsLeaks::restoreDns(const QVariantMap &previous)
{
    QVariantMap left;
    for (auto it = previous.constBegin(); it != previous.constEnd(); ++it) {
        bool reached = false;
        regSetDNS(it.key(), it.value().toString(), &reached);
        if (!reached)
            left.insert(it.key(), it.value());
        notifyIPChange(it.key());
        qDebug().noquote() << QStringLiteral("Adapter: ") << it.key() << QStringLiteral("DNS: ") << it.value().toString();
    }
    flushResolverCache();
    return left;
}

bool DnsLeaks::regSetDNS(const QString &adapterName, const QString &dns, bool *reached)
{
    const QString command = QStringLiteral("REG ADD ")
        + QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\")
        + adapterName + QStringLiteral(" /v NameServer /t REG_SZ /d ") + QLatin1Char('"') + dns
        + QLatin1Char('"') + QStringLiteral(" /f");
    // The service leaves the exit code alone when it cannot be reached; an
    // answer, even a refusal, would be the same at the next try.
    const int noAnswer = std::numeric_limits<int>::min();
    int exitCode = noAnswer;
    const bool ran = protection::systemAccess().executeCommand(command, exitCode);
    if (reached)
        *reached = ran || exitCode != noAnswer;
    return ran && exitCode == 0;
}

bool DnsLeaks::notifyIPChange(const QString &adapterName)
{
    return protection::systemAccess().notifyDhcpConfigChange(adapterName);
}

void DnsLeaks::flushResolverCache()
{
    protection::systemAccess().flushResolverCache();
}
