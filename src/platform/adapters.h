#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

namespace platform {

// Adapter types as the IP Helper reports them.
enum AdapterType : unsigned {
    ADAPTER_TYPE_OTHER = 1,       // MIB_IF_TYPE_OTHER
    ADAPTER_TYPE_ETHERNET = 6,    // MIB_IF_TYPE_ETHERNET
    ADAPTER_TYPE_PPP = 23,        // MIB_IF_TYPE_PPP
    ADAPTER_TYPE_LOOPBACK = 24,   // MIB_IF_TYPE_LOOPBACK
    ADAPTER_TYPE_TUNNEL = 131,    // IF_TYPE_TUNNEL
    ADAPTER_TYPE_IEEE80211 = 71,  // IF_TYPE_IEEE80211
};

struct AdapterInfo
{
    QString name;         // Windows: the GUID text; Linux: the link name
    QString description;  // a TAP adapter carries "TAP" in it
    unsigned index = 0;
    unsigned type = ADAPTER_TYPE_OTHER;
};

// All adapters in the system's order (GetAdaptersInfo). False when the list
// cannot be read; *adapters is then left empty.
bool listAdapters(QVector<AdapterInfo> *adapters);

// The adapter's IPv4 DNS servers in order (GetPerAdapterInfo). An adapter
// without servers gives an empty list and true; false when the query fails.
// On Windows, servers that came from DHCP (no static NameServer value) give
// an empty list too, so that writing the list back means "DHCP" again.
bool adapterDnsServers(const AdapterInfo &adapter, QStringList *servers);

// Tells the DHCP client that the adapter's configuration changed
// (DhcpNotifyConfigChange). True when the notification was accepted.
bool notifyDhcpConfigChange(const QString &adapterName);

// Flushes the system's DNS resolver cache where it keeps one.
void flushResolverCache();

} // namespace platform
