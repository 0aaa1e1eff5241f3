/*
 * Starts a Windows service through the service control manager unless it already runs.
 * ensureRunning() opens the manager and service handles on first use and keeps them for later
 * calls; the destructor closes them.
 */
#include "platform/servicecontrol.h"

#include <windows.h>

namespace platform {

namespace {
SC_HANDLE toHandle(qintptr h) { return reinterpret_cast<SC_HANDLE>(h); }
}

ServiceControl::~ServiceControl()
{
    // The members use 0 for a handle that was never opened.
    if (m_service)
        CloseServiceHandle(toHandle(m_service));
    if (m_manager)
        CloseServiceHandle(toHandle(m_manager));
}

QString ServiceControl::unitName(const QString &serviceName)
{
    return serviceName;
}

QString ServiceControl::startCommand(const QString &serviceName)
{
    return QStringLiteral("sc start ") + serviceName;
}

bool ServiceControl::ensureRunning(const QString &serviceName)
{
    if (!m_manager) {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!manager)
            return false;
        m_manager = reinterpret_cast<qintptr>(manager);
    }
    // One object serves one service: once this handle is set, serviceName is no longer looked at.
    if (!m_service) {
        SC_HANDLE service = OpenServiceW(toHandle(m_manager),
                                         reinterpret_cast<LPCWSTR>(serviceName.utf16()),
                                         SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP);
        // The manager handle stays open, so the next call retries only this step.
        if (!service)
            return false;
        m_service = reinterpret_cast<qintptr>(service);
    }
    SERVICE_STATUS_PROCESS status {};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(toHandle(m_service), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<LPBYTE>(&status), sizeof(status), &needed))
        return false;
    if (status.dwCurrentState == SERVICE_RUNNING)
        return true;
    // No wait for SERVICE_RUNNING: the launch's open retries are the wait.
    return StartServiceW(toHandle(m_service), 0, nullptr) != FALSE;
}

} // namespace platform
