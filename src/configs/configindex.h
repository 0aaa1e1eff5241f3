#pragma once
#include "ovpnconfig.h"

#include <QHash>
#include <QList>
#include <QVector>

// What a query asks of a configuration: the one rule every query of
// ConfigIndex applies.
struct ConfigMatch
{
    static constexpr int kAny = -1;

    int transport = kAny;
    // The entry's topology code lies within this mask, or, with
    // exactTopology, equals it.
    int topologies = 0;
    bool exactTopology = false;
    int port = kAny;

    bool matches(const OVPNConfig &c) const
    {
        const bool topology = exactTopology ? c.topology == topologies : (c.topology & topologies) != 0;
        return topology && (transport == kAny || c.transport == transport) && (port == kAny || c.port == port);
    }
};

// The unpacked configurations in list order, indexed by hostname. Where
// several entries match, the first in list order decides.
class ConfigIndex
{
public:
    void setConfigs(QVector<OVPNConfig> configs);
    const QVector<OVPNConfig> &configs() const { return m_configs; }

    // The first matching entry of a server (null when none).
    const OVPNConfig *first(const QString &hostname, const ConfigMatch &match) const;
    // The first matching entries of a server, in list order, until visit
    // returns true.
    template<typename Visit>
    void forEach(const QString &hostname, const ConfigMatch &match, Visit visit) const
    {
        const auto it = m_byHostname.constFind(hostname);
        if (it == m_byHostname.constEnd())
            return;
        for (int i : it.value()) {
            const OVPNConfig &c = m_configs.at(i);
            if (match.matches(c) && visit(c))
                return;
        }
    }
    // The first matching entry of any server (null when none).
    const OVPNConfig *first(const ConfigMatch &match) const;
    // Distinct values of the matching entries, ascending.
    QList<int> transports(const ConfigMatch &match) const;
    QList<int> ports(const ConfigMatch &match) const;

private:
    QVector<OVPNConfig> m_configs;
    QHash<QString, QVector<int>> m_byHostname;   // entry indices per hostname, list order
};
