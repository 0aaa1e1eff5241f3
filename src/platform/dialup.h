#pragma once
// The dial-up layer: the handful of Remote Access Service calls the client
// makes, with their vocabulary (states, option words, error codes), so the
// connection logic reads the same on every platform. Windows: rasapi32.
// Linux: NetworkManager and its VPN plugins over D-Bus.
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <memory>

namespace platform {

// Opaque link handle (HRASCONN on Windows); 0 means no link.
using DialHandle = quintptr;

namespace dialup {

// RASCONNSTATE values.
enum ConnState : quint32 {
    StateOpenPort = 0,
    StatePortOpened = 1,
    StateConnectDevice = 2,
    StateDeviceConnected = 3,
    StateAllDevicesConnected = 4,
    StateAuthenticate = 5,
    StateAuthNotify = 6,
    StateAuthRetry = 7,
    StateAuthCallback = 8,
    StateAuthChangePassword = 9,
    StateAuthProject = 10,
    StateAuthLinkSpeed = 11,
    StateAuthAck = 12,
    StateReAuthenticate = 13,
    StateAuthenticated = 14,
    StatePrepareForCallback = 15,
    StateWaitForModemReset = 16,
    StateWaitForCallback = 17,
    StateProjected = 18,
    StateStartAuthentication = 19,
    StateCallbackComplete = 20,
    StateLogonNetwork = 21,
    StateSubEntryConnected = 22,
    StateSubEntryDisconnected = 23,
    StateInteractive = 0x1000,
    StateRetryAuthentication = 0x1001,
    StateCallbackSetByCaller = 0x1002,
    StatePasswordExpired = 0x1003,
    StateInvokeEapUI = 0x1004,
    StateConnected = 0x2000,
    StateDisconnected = 0x2001,
};

// Return codes (Win32 / RAS numbering, shared by every backend).
enum Error : quint32 {
    Success = 0,
    ErrorAccessDenied = 5,
    ErrorInvalidHandle = 6,              // the link is gone
    ErrorInvalidParameter = 87,
    ErrorBufferTooSmall = 603,
    ErrorCannotFindPhonebookEntry = 623,
    ErrorDisconnection = 628,            // closed by the other end
    ErrorUserDisconnection = 631,
    ErrorPortNotAvailable = 633,
    ErrorServerNotResponding = 650,
    ErrorAuthenticationFailure = 691,
    ErrorRasmanCannotInitialize = 711,   // the dial-up service cannot be reached
    ErrorAutomaticVpnFailed = 800,       // the VPN could not be established
};

// RASENTRY dwfOptions bits.
enum EntryOption : quint32 {
    OptRemoteDefaultGateway = 0x00000010,
    OptRequireEncryptedPw = 0x00000400,
    OptRequireMsEncryptedPw = 0x00000800,
    OptRequireDataEncryption = 0x00001000,
    OptSecureLocalFiles = 0x00010000,
    OptRequireMsChap2 = 0x20000000,
};

// RASENTRY dwfOptions2 bits.
enum EntryOption2 : quint32 {
    Opt2SecureFileAndPrint = 0x001,
    Opt2SecureClientForMsNet = 0x002,
    Opt2DontNegotiateMultilink = 0x004,
    Opt2UsePreSharedKey = 0x010,
    Opt2ReconnectIfDropped = 0x100,
};

enum VpnStrategy : quint32 { VpnDefault = 0, VpnPptpOnly = 1, VpnL2tpOnly = 3, VpnSstpOnly = 5 };
enum : quint32 {
    FramingPpp = 1,      // RASFP_Ppp
    EntryTypeVpn = 2,    // RASET_Vpn
    NetProtocolIp = 4,   // RASNP_Ip
    EncryptionRequireMax = 2, // ET_RequireMax: encryption required, at full strength
};

} // namespace dialup

struct DialDevice
{
    QString type;
    QString name;
};

// The members of a phone-book entry the client writes; the rest stay zero.
struct DialEntry
{
    QString localPhoneNumber;
    QString deviceType;
    QString deviceName;
    quint32 vpnStrategy = 0;
    quint32 options = 0;
    quint32 options2 = 0;
    quint32 framingProtocol = 0;
    quint32 type = 0;
    quint32 netProtocols = 0;
    quint32 encryptionType = 0;
    quint32 redialCount = 0;
    quint32 redialPause = 0;
};

struct DialParams
{
    QString entryName;
    QString phoneNumber;
    QString callbackNumber;
    QString userName;
    QString password;
    QString domain;
    quint32 subEntry = 0;
};

struct LinkStatistics
{
    quint32 bytesXmited = 0;
    quint32 bytesRcved = 0;
    quint32 connectDuration = 0; // ms
};

class DialUp
{
public:
    // The platform calls this on a thread of its own, without context, once
    // per dial step (RasDialFunc).
    using DialFunc = void (*)(quint32 message, quint32 state, quint32 error);

    virtual ~DialUp() = default;

    // An empty phoneBook is the user's default phone book.
    virtual quint32 enumDevices(QVector<DialDevice> *devices) = 0;
    virtual quint32 setEntryProperties(const QString &phoneBook, const QString &entryName,
                                       const DialEntry &entry) = 0;
    virtual quint32 setPreSharedKey(const QString &phoneBook, const QString &entryName,
                                    const QString &key) = 0;
    virtual quint32 setEntryDialParams(const QString &phoneBook, const DialParams &params,
                                       bool removePassword) = 0;
    // *handle must be 0 on entry. It may be set even when the dial fails;
    // such a handle still has to be hung up.
    virtual quint32 dial(const QString &phoneBook, const DialParams &params, DialFunc notifier,
                         DialHandle *handle) = 0;
    virtual quint32 connectStatus(DialHandle handle, quint32 *state, quint32 *error) = 0;
    virtual quint32 linkStatistics(DialHandle handle, quint32 subEntry, LinkStatistics *stats) = 0;
    virtual quint32 hangUp(DialHandle handle) = 0;
    virtual QString errorString(quint32 code) = 0;
};

// The backend of the platform being built.
std::unique_ptr<DialUp> createDialUp();

} // namespace platform
