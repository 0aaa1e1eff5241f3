#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Keeps DNS queries off the physical adapters while a tunnel is up: every
// wired and wireless adapter except the tunnel's TAP adapter gets the static
// DNS servers "0.0.0.0,0.0.0.0". The previous servers are kept in the
// settings store until they are written back, also by the next start after a
// crash.
// Also gives the tunnel's own link the name servers its server pushed, so
// names resolve through the tunnel (OpenVPN applies none itself on Linux);
// the link is recorded until its automatic DNS is given back.
class DnsLeaks
{
public:
    DnsLeaks();
    virtual ~DnsLeaks();

    static bool isActive();
    void setEnabled(bool on);

    // The tunnel's link and the servers pushed for it; nothing for an empty
    // link or list. Call after setEnabled(true), which records the physical
    // adapters' servers first.
    void useTunnelServers(const QString &link, const QStringList &servers);
    // Gives the recorded tunnel link its automatic DNS back (an empty list);
    // nothing when none is recorded. At every disconnect, at quit and at the
    // next start after a crash.
    void releaseTunnelServers();

private:
    void applyDns(const QString &dns, QVariantMap &previous);
    // The entries that could not be written back because the helper service
    // was not reached; empty when all went.
    QVariantMap restoreDns(const QVariantMap &previous);
    // *reached: whether the helper service answered at all.
    bool regSetDNS(const QString &adapterName, const QString &dns, bool *reached = nullptr);
    bool notifyIPChange(const QString &adapterName);
    void flushResolverCache();
};
