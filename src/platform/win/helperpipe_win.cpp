/*
 * Client end of a named pipe: open() connects, exchange() sends one request and waits for a reply
 * of known size, and close() gives the handle up. They share m_handle, where -1, the value of
 * INVALID_HANDLE_VALUE, means not open.
 */
#include "platform/helperpipe.h"

#include <windows.h>

namespace platform {

namespace {
HANDLE toHandle(qintptr h) { return reinterpret_cast<HANDLE>(h); }
}

HelperPipe::~HelperPipe()
{
    close();
}

QString HelperPipe::servingGroup(const QString &)
{
    return QString();   // the pipe's access list names no one group to join
}

bool HelperPipe::open(const QString &pipeName)
{
    // Lets open() be called again on the same object without leaking a handle.
    close();
    m_accessDenied = false;
    const QString path = QStringLiteral("\\\\.\\pipe\\") + pipeName;
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                           0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Tells a refusal from a pipe that is missing or busy.
        m_accessDenied = GetLastError() == ERROR_ACCESS_DENIED;
        return false;
    }
    m_handle = reinterpret_cast<qintptr>(h);
    return true;
}

bool HelperPipe::exchange(const QByteArray &request, int replySize, QByteArray *reply)
{
    if (m_handle == -1)
        return false;
    DWORD written = 0;
    if (!WriteFile(toHandle(m_handle), request.constData(), DWORD(request.size()), &written, nullptr)
        || written != DWORD(request.size()))
        return false;
    // Read into a local first, so a short or failed read leaves *reply untouched.
    QByteArray in(replySize, '\0');
    DWORD read = 0;
    if (!ReadFile(toHandle(m_handle), in.data(), DWORD(replySize), &read, nullptr)
        || read != DWORD(replySize))
        return false;
    *reply = in;
    return true;
}

bool HelperPipe::admitted()
{
    // The pipe's access list decides at open(): whoever got here is served.
    const bool open = m_handle != -1;
    // The question uses up the connection: a later exchange() needs a new open().
    close();
    return open;
}

void HelperPipe::close()
{
    if (m_handle != -1)
        CloseHandle(toHandle(m_handle));
    m_handle = -1;
}

bool readLaunchReport(const QString &, LaunchReport *)
{
    return false;
}

} // namespace platform
