#pragma once
#include <QString>
#include <QVariantMap>

// Keeps DNS queries off the physical adapters while a tunnel is up: every
// wired and wireless adapter except the tunnel's TAP adapter gets the static
// DNS servers "0.0.0.0,0.0.0.0". The previous servers are kept in the
// settings store until they are written back, also by the next start after a
// crash.
class DnsLeaks
{
public:
    DnsLeaks();
    virtual ~DnsLeaks();

    static bool isActive();
    void setEnabled(bool on);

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
