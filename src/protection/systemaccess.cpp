#include "protection/systemaccess.h"

#include "connection/helperservice.h"
#include "platform/routeprint.h"

namespace protection {

SystemAccess SystemAccess::defaults()
{
    SystemAccess s;
    // Each request is a connection of its own and needs no state of the
    // connector, so a service object of our own speaks the same protocol.
    s.executeCommand = [](const QString &line, int &exitCode) {
        return HelperService().executeCommand(line, exitCode);
    };
    s.routePrint = &platform::routePrintDefaults;
    s.listAdapters = &platform::listAdapters;
    s.adapterDnsServers = &platform::adapterDnsServers;
    s.notifyDhcpConfigChange = &platform::notifyDhcpConfigChange;
    s.flushResolverCache = &platform::flushResolverCache;
    return s;
}

SystemAccess &systemAccess()
{
    static SystemAccess access = SystemAccess::defaults();
    return access;
}

void resetSystemAccess()
{
    systemAccess() = SystemAccess::defaults();
}

} // namespace protection
