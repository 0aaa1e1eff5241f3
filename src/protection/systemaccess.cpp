#include "protection/systemaccess.h"

#include "connection/connection.h"
#include "connection/helperservice.h"
#include "connection/openvpnconnectorqt.h"
#include "platform/routeprint.h"

namespace protection {

SystemAccess SystemAccess::defaults()
{
    SystemAccess s;
    // Through the one connector when the connection facade exists; each
    // request needs no state of it, so without one (a start-up recovery
    // before the facade, tools) a service object of our own does the same.
    s.executeCommand = [](const QString &line, int &exitCode) {
        if (OpenVPNConnectorQt *connector = Connection::openVPNConnector())
            return connector->executeCommand(line, exitCode);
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
