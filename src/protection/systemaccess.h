#pragma once
// What the leak protections need from the system: the helper service for
// privileged command lines, and the platform's route and adapter queries.
// One replaceable table, so tests can put doubles in its place; by default
// every entry goes to the real platform and helper service.
#include "platform/adapters.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace protection {

struct SystemAccess
{
    // executeCommand of the helper service: whether the line ran; exitCode
    // is left alone when the service could not be reached.
    std::function<bool(const QString &commandLine, int &exitCode)> executeCommand;
    std::function<QByteArray()> routePrint;
    std::function<bool(QVector<platform::AdapterInfo> *)> listAdapters;
    std::function<bool(const platform::AdapterInfo &, QStringList *)> adapterDnsServers;
    std::function<bool(const QString &adapterName)> notifyDhcpConfigChange;
    std::function<void()> flushResolverCache;

    static SystemAccess defaults();
};

// The table in use; tests assign entries and call resetSystemAccess() after.
SystemAccess &systemAccess();
void resetSystemAccess();

} // namespace protection
