/*
 * Keeps the configuration list with an index from hostname to list positions, and answers queries
 * on both. Queries for one server go through the index, the others scan the whole list.
 */
#include "configindex.h"

#include <algorithm>

namespace {

// Field is a pointer to an int member, so one function serves both transports and ports.
template<typename Field>
QList<int> distinct(const QVector<OVPNConfig> &configs, const ConfigMatch &match, Field field)
{
    QList<int> result;
    for (const OVPNConfig &c : configs) {
        if (match.matches(c) && !result.contains(c.*field))
            result.append(c.*field);
    }
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

void ConfigIndex::setConfigs(QVector<OVPNConfig> configs)
{
    m_configs = std::move(configs);
    m_byHostname.clear();
    m_byHostname.reserve(m_configs.size());
    // Appending in ascending position keeps each server's entries in list order.
    for (int i = 0; i < m_configs.size(); ++i)
        m_byHostname[m_configs.at(i).hostname].append(i);
}

const OVPNConfig *ConfigIndex::first(const QString &hostname, const ConfigMatch &match) const
{
    const OVPNConfig *found = nullptr;
    forEach(hostname, match, [&](const OVPNConfig &c) {
        // Points into m_configs, so the result is valid only until the next setConfigs().
        found = &c;
        return true;
    });
    return found;
}

const OVPNConfig *ConfigIndex::first(const ConfigMatch &match) const
{
    for (const OVPNConfig &c : m_configs) {
        if (match.matches(c))
            return &c;
    }
    return nullptr;
}

QList<int> ConfigIndex::transports(const ConfigMatch &match) const
{
    return distinct(m_configs, match, &OVPNConfig::transport);
}

QList<int> ConfigIndex::ports(const ConfigMatch &match) const
{
    return distinct(m_configs, match, &OVPNConfig::port);
}
