#include "platform/helperpipe.h"
#include "platform/servicecontrol.h"

namespace platform {

ServiceAccess probeServiceAccess(const QString &serviceName)
{
    ServiceAccess access;
    access.unit = ServiceControl::unitName(serviceName);
    HelperPipe pipe;
    if (pipe.open(serviceName)) {
        access.status = ServiceAccess::Reachable;
    } else if (pipe.accessDenied()) {
        access.status = ServiceAccess::NotPermitted;
        access.group = HelperPipe::servingGroup(serviceName);
    }
    return access;
}

} // namespace platform
