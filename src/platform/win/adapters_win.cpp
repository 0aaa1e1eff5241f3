#include "platform/adapters.h"

#include <QByteArray>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

namespace platform {
namespace {

// Undocumented export of dhcpcsvc.dll.
typedef DWORD(WINAPI *DhcpNotifyConfigChangeFn)(LPWSTR serverName, LPWSTR adapterName,
                                                 BOOL isNewIpAddress, DWORD ipIndex,
                                                 DWORD ipAddress, DWORD subnetMask,
                                                 int dhcpAction);
typedef BOOL(WINAPI *DnsFlushResolverCacheFn)();

// Whether the adapter has static DNS servers: its NameServer value is set.
// Servers that came from DHCP live in DhcpNameServer and leave it empty.
bool hasStaticNameServers(const QString &adapterName)
{
    const QString key = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\") + adapterName;
    WCHAR value[1024] = {};
    DWORD size = sizeof(value);
    const LSTATUS rc = RegGetValueW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(key.utf16()), L"NameServer",
                                    RRF_RT_REG_SZ, nullptr, value, &size);
    return rc == ERROR_SUCCESS && value[0] != L'\0';
}

} // namespace

bool listAdapters(QVector<AdapterInfo> *adapters)
{
    adapters->clear();
    ULONG size = 648;
    QByteArray buffer(int(size), '\0');
    DWORD rc = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(int(size));
        rc = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size);
    }
    if (rc != ERROR_SUCCESS)
        return false;
    for (auto *it = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()); it; it = it->Next) {
        AdapterInfo a;
        a.name = QString::fromLocal8Bit(it->AdapterName);
        a.description = QString::fromLocal8Bit(it->Description);
        a.index = it->Index;
        a.type = it->Type;
        adapters->append(a);
    }
    return true;
}

bool adapterDnsServers(const AdapterInfo &adapter, QStringList *servers)
{
    servers->clear();
    ULONG size = 52;
    QByteArray buffer(int(size), '\0');
    DWORD rc = GetPerAdapterInfo(adapter.index, reinterpret_cast<PIP_PER_ADAPTER_INFO>(buffer.data()), &size);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(int(size));
        rc = GetPerAdapterInfo(adapter.index, reinterpret_cast<PIP_PER_ADAPTER_INFO>(buffer.data()), &size);
    }
    if (rc != ERROR_SUCCESS)
        return false;
    const auto *info = reinterpret_cast<PIP_PER_ADAPTER_INFO>(buffer.data());
    // The first entry is embedded and empty when the adapter has no server.
    const QString first = QString::fromLatin1(info->DnsServerList.IpAddress.String);
    if (!first.isEmpty())
        *servers << first;
    for (const IP_ADDR_STRING *it = info->DnsServerList.Next; it; it = it->Next)
        *servers << QString::fromLatin1(it->IpAddress.String);
    // Servers the adapter got from DHCP are no static setting to write back:
    // recorded as none, the write-back leaves NameServer empty and the
    // adapter follows DHCP again.
    if (!servers->isEmpty() && !hasStaticNameServers(adapter.name))
        servers->clear();
    return true;
}

bool notifyDhcpConfigChange(const QString &adapterName)
{
    WCHAR name[256] = {};
    const QByteArray ansi = adapterName.toLocal8Bit();
    if (MultiByteToWideChar(CP_ACP, 0, ansi.constData(), -1, name, 256) == 0)
        return false;
    // From System32 only: a plain name also searches the program's folder,
    // where a planted DLL would run with the user's rights.
    HMODULE lib = LoadLibraryExW(L"dhcpcsvc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!lib)
        return false;
    auto fn = reinterpret_cast<DhcpNotifyConfigChangeFn>(
        reinterpret_cast<void *>(GetProcAddress(lib, "DhcpNotifyConfigChange")));
    bool ok = false;
    if (fn)
        ok = fn(nullptr, name, FALSE, 0, 0, 0, 0) == 0;
    FreeLibrary(lib);
    return ok;
}

void flushResolverCache()
{
    HMODULE lib = LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!lib)
        return;
    auto fn = reinterpret_cast<DnsFlushResolverCacheFn>(
        reinterpret_cast<void *>(GetProcAddress(lib, "DnsFlushResolverCache")));
    if (fn)
        fn();
    FreeLibrary(lib);
}

} // namespace platform
