#pragma once
// Making sure the helper service runs. Windows: the Service Control Manager;
// the manager and service handles stay open until this object goes. Linux:
// running when its socket answers, else `systemctl start vorlen-helper.service`.
#include <QString>

namespace platform {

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

private:
    qintptr m_manager = 0;
    qintptr m_service = 0;
};

} // namespace platform
