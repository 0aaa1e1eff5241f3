// Remote Access Service backend. The structures are used at their Windows XP
// level, so every dwSize below is the XP size whatever SDK builds this.
#ifndef WINVER
#define WINVER 0x0501
#endif
#ifndef _WIN32_WINNT
// Both macros must be set before ras.h is included, because its structures grow with WINVER. A
// value given by the build wins, and the size checks below then stop a mismatch.
#define _WIN32_WINNT 0x0501
#endif

#include "platform/dialup.h"

#include <QCoreApplication>

#include <windows.h>
#include <ras.h>
#include <raserror.h>

#include <atomic>
#include <cstring>
#include <vector>

// RAS tells the version of a structure by its dwSize, so headers that add members must stop the
// build here rather than make calls fail at run time.
static_assert(sizeof(RASDEVINFOW) == 296, "RASDEVINFOW must have its Windows XP size");
static_assert(sizeof(RASENTRYW) == 5616, "RASENTRYW must have its Windows XP size");
static_assert(sizeof(RASCREDENTIALSW) == 1068, "RASCREDENTIALSW must have its Windows XP size");
// dwCallbackId is a ULONG_PTR: 2104 bytes in a 32-bit build, 2108 in a 64-bit one.
static_assert(sizeof(RASDIALPARAMSW) == (sizeof(void *) == 4 ? 2104 : 2108),
              "RASDIALPARAMSW must have its Windows XP size");
static_assert(sizeof(RASCONNSTATUSW) == 564, "RASCONNSTATUSW must have its Windows XP size");
static_assert(sizeof(RAS_STATS) == 60, "RAS_STATS must have its Windows XP size");

// The shared vocabulary is the platform's own.
static_assert(platform::dialup::StateConnected == quint32(RASCS_Connected), "RASCONNSTATE");
// rasDialThunk() and connectStatus() pass states on with a plain cast, so each number has to equal
// its RASCONNSTATE value.
static_assert(platform::dialup::StateDisconnected == quint32(RASCS_Disconnected), "RASCONNSTATE");
static_assert(platform::dialup::StateInvokeEapUI == quint32(RASCS_InvokeEapUI), "RASCONNSTATE");
static_assert(platform::dialup::StateSubEntryDisconnected == quint32(RASCS_SubEntryDisconnected), "RASCONNSTATE");
static_assert(platform::dialup::ErrorInvalidHandle == ERROR_INVALID_HANDLE, "error code");
static_assert(platform::dialup::ErrorBufferTooSmall == ERROR_BUFFER_TOO_SMALL, "error code");
static_assert(platform::dialup::ErrorCannotFindPhonebookEntry == ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, "error code");
static_assert(platform::dialup::ErrorAuthenticationFailure == ERROR_AUTHENTICATION_FAILURE, "error code");
static_assert(platform::dialup::ErrorAccessDenied == ERROR_ACCESS_DENIED, "error code");
static_assert(platform::dialup::ErrorInvalidParameter == ERROR_INVALID_PARAMETER, "error code");
static_assert(platform::dialup::ErrorDisconnection == ERROR_DISCONNECTION, "error code");
static_assert(platform::dialup::ErrorUserDisconnection == ERROR_USER_DISCONNECTION, "error code");
static_assert(platform::dialup::ErrorPortNotAvailable == ERROR_PORT_NOT_AVAILABLE, "error code");
static_assert(platform::dialup::ErrorServerNotResponding == ERROR_SERVER_NOT_RESPONDING, "error code");
static_assert(platform::dialup::ErrorRasmanCannotInitialize == ERROR_RASMAN_CANNOT_INITIALIZE, "error code");
static_assert(platform::dialup::ErrorAutomaticVpnFailed == ERROR_AUTOMATIC_VPN_FAILED, "error code");
// setEntryProperties() copies option bits, strategy and types into RASENTRYW untranslated; a
// constant that differed would silently set another option.
static_assert(platform::dialup::OptRemoteDefaultGateway == RASEO_RemoteDefaultGateway, "RASEO");
static_assert(platform::dialup::OptRequireEncryptedPw == RASEO_RequireEncryptedPw, "RASEO");
static_assert(platform::dialup::OptRequireMsEncryptedPw == RASEO_RequireMsEncryptedPw, "RASEO");
static_assert(platform::dialup::OptRequireDataEncryption == RASEO_RequireDataEncryption, "RASEO");
static_assert(platform::dialup::OptSecureLocalFiles == RASEO_SecureLocalFiles, "RASEO");
static_assert(platform::dialup::OptRequireMsChap2 == RASEO_RequireMsCHAP2, "RASEO");
static_assert(platform::dialup::Opt2SecureFileAndPrint == RASEO2_SecureFileAndPrint, "RASEO2");
static_assert(platform::dialup::Opt2SecureClientForMsNet == RASEO2_SecureClientForMSNet, "RASEO2");
static_assert(platform::dialup::Opt2DontNegotiateMultilink == RASEO2_DontNegotiateMultilink, "RASEO2");
static_assert(platform::dialup::Opt2UsePreSharedKey == RASEO2_UsePreSharedKey, "RASEO2");
static_assert(platform::dialup::Opt2ReconnectIfDropped == RASEO2_ReconnectIfDropped, "RASEO2");
static_assert(platform::dialup::VpnPptpOnly == VS_PptpOnly, "VS");
static_assert(platform::dialup::VpnL2tpOnly == VS_L2tpOnly, "VS");
static_assert(platform::dialup::FramingPpp == RASFP_Ppp, "RASFP");
static_assert(platform::dialup::EntryTypeVpn == RASET_Vpn, "RASET");
static_assert(platform::dialup::NetProtocolIp == RASNP_Ip, "RASNP");
static_assert(platform::dialup::EncryptionRequireMax == ET_RequireMax, "ET");

namespace platform {
namespace {

// RasDialFunc has no context; the one dial in flight finds its notifier here.
std::atomic<DialUp::DialFunc> g_notifier{nullptr};

// RAS calls this as the connection moves from state to state, possibly on another thread than the
// one that called dial(). The pointer is loaded once into a local, so the one tested is the one
// called even if dial() stores a new one in between.
VOID WINAPI rasDialThunk(UINT message, RASCONNSTATE state, DWORD error)
{
    if (DialUp::DialFunc f = g_notifier.load())
        f(message, quint32(state), error);
}

// Copies text into a fixed field. Text that does not fit is refused rather
// than cut: a shortened host or password would dial something else.
template <size_t N>
bool copyField(WCHAR (&field)[N], const QString &text)
{
    // One place is kept for the terminating zero: a field of 257 WCHARs takes at most 256 UTF-16
    // units.
    if (size_t(text.size()) >= N)
        return false;
    // memcpy() brings no terminator along; the zeroed rest of the field supplies it.
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, text.utf16(), size_t(text.size()) * sizeof(WCHAR));
    return true;
}

// RAS takes a null path as the default phone book. Otherwise the result points into the caller's
// string and holds only while that string lives unchanged.
const WCHAR *phoneBookPath(const QString &phoneBook)
{
    return phoneBook.isEmpty() ? nullptr : reinterpret_cast<const WCHAR *>(phoneBook.utf16());
}

QString fromField(const WCHAR *field)
{
    return QString::fromWCharArray(field);
}

// Stops at the first text that does not fit and returns false. The structure may hold the password
// by then, for example when only the domain is too long, so callers wipe it in either case.
bool fillDialParams(RASDIALPARAMSW *p, const DialParams &params)
{
    std::memset(p, 0, sizeof(*p));
    p->dwSize = sizeof(RASDIALPARAMSW);
    p->dwSubEntry = params.subEntry;
    return copyField(p->szEntryName, params.entryName)
        && copyField(p->szPhoneNumber, params.phoneNumber)
        && copyField(p->szCallbackNumber, params.callbackNumber)
        && copyField(p->szUserName, params.userName)
        && copyField(p->szPassword, params.password)
        && copyField(p->szDomain, params.domain);
}

// Implements DialUp on the RAS API without data members: the caller keeps the connection handle,
// and the notifier sits in g_notifier, shared by all instances. The quint32 results are RAS or
// Win32 codes passed through, with 0 for success and ERROR_INVALID_PARAMETER for text that does
// not fit its field.
class RasDialUp final : public DialUp
{
public:
    // Works in two calls: the first has no buffer and only asks for the size, the second fills the
    // list. After a failure the list is empty.
    quint32 enumDevices(QVector<DialDevice> *devices) override
    {
        devices->clear();
        DWORD cb = 0, count = 0;
        DWORD result = RasEnumDevicesW(nullptr, &cb, &count);
        if (result != ERROR_BUFFER_TOO_SMALL && result != ERROR_SUCCESS)
            return result;
        if (cb < sizeof(RASDEVINFOW))
            return ERROR_SUCCESS; // no devices: nothing to write dwSize into
        // Rounded up to whole elements: 600 bytes give (600 + 295) / 296 = 3 elements.
        std::vector<RASDEVINFOW> buffer((cb + sizeof(RASDEVINFOW) - 1) / sizeof(RASDEVINFOW));
        std::memset(buffer.data(), 0, buffer.size() * sizeof(RASDEVINFOW));
        // RAS reads the structure version from the first element, so only that one needs its size
        // set.
        buffer[0].dwSize = sizeof(RASDEVINFOW);
        cb = DWORD(buffer.size() * sizeof(RASDEVINFOW));
        result = RasEnumDevicesW(buffer.data(), &cb, &count);
        if (result != ERROR_SUCCESS)
            return result;
        // The second bound keeps the loop inside the buffer whatever count says.
        for (DWORD i = 0; i < count && i < buffer.size(); ++i)
            devices->append({fromField(buffer[i].szDeviceType), fromField(buffer[i].szDeviceName)});
        return ERROR_SUCCESS;
    }

    // Creates the phone book entry, or overwrites the one of that name. RASENTRYW members without
    // a counterpart in DialEntry stay zero, and nothing is written if a text is too long.
    quint32 setEntryProperties(const QString &phoneBook, const QString &entryName,
                               const DialEntry &e) override
    {
        RASENTRYW entry;
        std::memset(&entry, 0, sizeof(entry));
        entry.dwSize = sizeof(RASENTRYW);
        if (!copyField(entry.szLocalPhoneNumber, e.localPhoneNumber)
            || !copyField(entry.szDeviceName, e.deviceName)
            || !copyField(entry.szDeviceType, e.deviceType))
            return ERROR_INVALID_PARAMETER;
        entry.dwVpnStrategy = e.vpnStrategy;
        entry.dwfOptions2 = e.options2;
        entry.dwfOptions = e.options;
        entry.dwFramingProtocol = e.framingProtocol;
        entry.dwType = e.type;
        entry.dwfNetProtocols = e.netProtocols;
        entry.dwEncryptionType = e.encryptionType;
        entry.dwRedialCount = e.redialCount;
        entry.dwRedialPause = e.redialPause;
        // The closing null and 0 mean that no device-specific data comes with the entry.
        return RasSetEntryPropertiesW(phoneBookPath(phoneBook),
                                      reinterpret_cast<const WCHAR *>(entryName.utf16()),
                                      &entry, sizeof(entry), nullptr, 0);
    }

    // The key is stored with the entry's credentials and not in RASENTRYW, so the entry must
    // already exist: setEntryProperties() comes first.
    quint32 setPreSharedKey(const QString &phoneBook, const QString &entryName,
                            const QString &key) override
    {
        RASCREDENTIALSW credentials;
        std::memset(&credentials, 0, sizeof(credentials));
        credentials.dwSize = sizeof(RASCREDENTIALSW);
        // With this mask szPassword carries the pre-shared key, and the user name and domain are
        // not set.
        credentials.dwMask = RASCM_PreSharedKey;
        DWORD result = ERROR_INVALID_PARAMETER;
        if (copyField(credentials.szPassword, key))
            result = RasSetCredentialsW(phoneBookPath(phoneBook),
                                        reinterpret_cast<const WCHAR *>(entryName.utf16()),
                                        &credentials, FALSE);
        // A plain memset() of a local that is not read again may be optimised away; this one is
        // kept. It also runs when the key was refused.
        SecureZeroMemory(&credentials, sizeof(credentials));
        return result;
    }

    // Saves user name, password and domain with an existing entry. With removePassword set, RAS
    // drops the stored password instead.
    quint32 setEntryDialParams(const QString &phoneBook, const DialParams &params,
                               bool removePassword) override
    {
        RASDIALPARAMSW p;
        DWORD result = ERROR_INVALID_PARAMETER;
        if (fillDialParams(&p, params))
            result = RasSetEntryDialParamsW(phoneBookPath(phoneBook), &p, removePassword ? TRUE : FALSE);
        SecureZeroMemory(&p, sizeof(p));
        return result;
    }

    // Starts the dial and returns before the connection is up: success means only that dialling
    // began, and the outcome arrives through the notifier. If a text does not fit, neither *handle
    // nor the stored notifier changes.
    quint32 dial(const QString &phoneBook, const DialParams &params, DialFunc notifier,
                 DialHandle *handle) override
    {
        RASDIALPARAMSW p;
        DWORD result = ERROR_INVALID_PARAMETER;
        if (fillDialParams(&p, params)) {
            // Stored before RasDialW(), since the first callback can come before that call
            // returns. With a null notifier the dial still runs asynchronously, because the thunk
            // is passed in any case.
            g_notifier.store(notifier);
            // Handed to the caller whatever the result: RAS can fill it in even when the call
            // fails, and it must then still be hung up.
            HRASCONN connection = nullptr;
            // The 0 announces a callback of the RasDialFunc form, which is the signature of
            // rasDialThunk().
            result = RasDialW(nullptr, phoneBookPath(phoneBook), &p, 0,
                              reinterpret_cast<LPVOID>(&rasDialThunk), &connection);
            *handle = reinterpret_cast<DialHandle>(connection);
        }
        SecureZeroMemory(&p, sizeof(p));
        return result;
    }

    // The result says whether the query worked, *error why the connection failed. Both outputs are
    // written even when the query fails, so check the result first: a zeroed state reads as
    // RASCS_OpenPort, a real state.
    quint32 connectStatus(DialHandle handle, quint32 *state, quint32 *error) override
    {
        RASCONNSTATUSW status;
        std::memset(&status, 0, sizeof(status));
        status.dwSize = sizeof(RASCONNSTATUSW);
        const DWORD result = RasGetConnectStatusW(reinterpret_cast<HRASCONN>(handle), &status);
        *state = quint32(status.rasconnstate);
        *error = status.dwError;
        return result;
    }

    // subEntry counts from 1. The byte counters are 32 bits wide and the duration is in
    // milliseconds. On failure *stats keeps its old values.
    quint32 linkStatistics(DialHandle handle, quint32 subEntry, LinkStatistics *stats) override
    {
        RAS_STATS raw;
        std::memset(&raw, 0, sizeof(raw));
        raw.dwSize = sizeof(RAS_STATS);
        const DWORD result = RasGetLinkStatistics(reinterpret_cast<HRASCONN>(handle), subEntry, &raw);
        if (result == ERROR_SUCCESS) {
            stats->bytesXmited = raw.dwBytesXmited;
            stats->bytesRcved = raw.dwBytesRcved;
            stats->connectDuration = raw.dwConnectDuration;
        }
        return result;
    }

    // RAS may still be closing the port when this returns; the connection is gone once
    // connectStatus() gives ErrorInvalidHandle.
    quint32 hangUp(DialHandle handle) override
    {
        return RasHangUpW(reinterpret_cast<HRASCONN>(handle));
    }

    // A code for which RAS has no text comes back as its number in a translated phrase.
    QString errorString(quint32 code) override
    {
        WCHAR message[1024];
        std::memset(message, 0, sizeof(message));
        if (RasGetErrorStringW(code, message, 1024) != ERROR_SUCCESS)
            return QCoreApplication::translate("WinDialUp", "error %1").arg(code);
        return QString::fromWCharArray(message);
    }
};

} // namespace

std::unique_ptr<DialUp> createDialUp()
{
    return std::make_unique<RasDialUp>();
}

} // namespace platform
