#pragma once
// Making sure the helper service runs. Windows: the Service Control Manager;
// the manager and service handles stay open until this object goes. Linux:
// running when its socket answers, else `systemctl start vorlen-helper.service`.
#include <QString>

namespace platform {

// Whether this user can use the helper service now, and what to do if not.
struct ServiceAccess
{
    enum Status { Reachable, NotRunning, NotPermitted };
    Status status = NotRunning;
    QString unit;    // what an administrator starts (a systemd unit, a Windows service)
    QString group;   // NotPermitted: the group the service serves, where there is one
};
ServiceAccess probeServiceAccess(const QString &serviceName);

class ServiceControl
{
public:
    ServiceControl() = default;
    ~ServiceControl();
    ServiceControl(const ServiceControl &) = delete;
    ServiceControl &operator=(const ServiceControl &) = delete;

    // True when the service runs or its start was accepted; the caller does
    // not wait for it to come up.
    bool ensureRunning(const QString &serviceName);
    // The name an administrator starts the service by, and the command.
    static QString unitName(const QString &serviceName);
    static QString startCommand(const QString &serviceName);

private:
    qintptr m_manager = 0;
    qintptr m_service = 0;
};

} // namespace platform
