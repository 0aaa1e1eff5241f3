#include "platform/helperpipe.h"
#include "platform/servicecontrol.h"

namespace platform {

ServiceAccess probeServiceAccess(const QString &serviceName)
{
    ServiceAccess access;
    access.unit = ServiceControl::unitName(serviceName);
    HelperPipe pipe;
    const bool opened = pipe.open(serviceName);
    if (opened && pipe.admitted()) {
        access.status = ServiceAccess::Reachable;
    } else if (opened || pipe.accessDenied()) {
        // Refused by the pipe's permissions, or by the service once connected.
        access.status = ServiceAccess::NotPermitted;
        access.group = HelperPipe::servingGroup(serviceName);
    }
    return access;
}

} // namespace platform
