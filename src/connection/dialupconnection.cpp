/*
 * Sets up and dials a VPN link through the platform's dial-up interface, then reports its
 * progress, traffic and end as signals. An attempt runs from dial() to a static callback, which
 * has no context argument and so finds the object through one process-wide, mutex-guarded state.
 * The callback changes no members: it posts events, and these are handled later in the object's
 * own thread, where the handle and timer live. A shared attempt number stamped on each event lets
 * leftovers of an abandoned attempt be ignored. Once connected, a timer polls the link until it is
 * hung up or its handle turns invalid.
 */
#include "connection/dialupconnection.h"

#include "settings/codes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRecursiveMutex>
#include <QThread>
#include <QTimerEvent>

using namespace platform;

namespace {

// What the context-free dial callback needs: the instance to post to, the
// attempt it belongs to, and the text of the last step. Recursive, because a
// backend may call back on the thread that is inside dial() or hangUp().
struct CallbackState
{
    QRecursiveMutex mutex;
    DialUpConnection *instance = nullptr;
    // Starts at 0 and only grows, so the first attempt is number 1. An event keeps the number that
    // was current when the callback created it.
    quint64 dial = 0;
    QString stepText;
};

CallbackState &callbackState()
{
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe, so it does not matter which thread asks first.
    static CallbackState state;
    return state;
}

// Starts a new attempt: notifications of an earlier one (a late step after a
// hang-up, say) are recognised by their number and dropped.
quint64 nextAttempt()
{
    CallbackState &s = callbackState();
    QMutexLocker lock(&s.mutex);
    return ++s.dial;
}

quint64 currentAttempt()
{
    CallbackState &s = callbackState();
    QMutexLocker lock(&s.mutex);
    return s.dial;
}

} // namespace

DialUpConnection::DialUpConnection(QObject *parent)
    : DialUpConnection(createDialUp(), parent)
{
}

DialUpConnection::DialUpConnection(std::unique_ptr<DialUp> ras, QObject *parent)
    : QObject(parent), m_ras(std::move(ras))
{
    CallbackState &s = callbackState();
    QMutexLocker lock(&s.mutex);
    // The callback serves one object at a time: the one constructed last receives the
    // notifications.
    s.instance = this;
}

DialUpConnection::~DialUpConnection()
{
    // After this no callback reaches the object, even one already running.
    CallbackState &s = callbackState();
    // The callback holds this mutex from start to end, so taking it here waits for a running
    // callback, which still uses m_ras, before the members are destroyed.
    QMutexLocker lock(&s.mutex);
    // A newer object may have registered itself since; its registration has to stay.
    if (s.instance == this)
        s.instance = nullptr;
    ++s.dial;
}

// The word looked for in a device name to find the one for this protocol. Empty for an unknown
// code and for OpenVPN, which is not dialled here; dial() then skips the protocol-specific
// settings.
QString DialUpConnection::deviceKey(int protocol)
{
    const codes::ProtocolText *p = codes::protocol(protocol);
    return p && p->code != PROTO_OPENVPN ? QString::fromLatin1(p->listWord) : QString();
}

// The names go untranslated into the log and the step text. A value that matches no case keeps its
// number, so 9999 would read "State 9999".
QString DialUpConnection::stateName(quint32 state)
{
    using namespace dialup;
    switch (state) {
    case StateOpenPort: return QStringLiteral("OpenPort");
    case StatePortOpened: return QStringLiteral("PortOpened");
    case StateConnectDevice: return QStringLiteral("ConnectDevice");
    case StateDeviceConnected: return QStringLiteral("DeviceConnected");
    case StateAllDevicesConnected: return QStringLiteral("AllDevicesConnected");
    case StateAuthenticate: return QStringLiteral("Authenticate");
    case StateAuthNotify: return QStringLiteral("AuthNotify");
    case StateAuthRetry: return QStringLiteral("AuthRetry");
    case StateAuthCallback: return QStringLiteral("AuthCallback");
    case StateAuthChangePassword: return QStringLiteral("AuthChangePassword");
    case StateAuthProject: return QStringLiteral("AuthProject");
    case StateAuthLinkSpeed: return QStringLiteral("AuthLinkSpeed");
    case StateAuthAck: return QStringLiteral("AuthAck");
    case StateReAuthenticate: return QStringLiteral("ReAuthenticate");
    case StateAuthenticated: return QStringLiteral("Authenticated");
    case StatePrepareForCallback: return QStringLiteral("PrepareForCallback");
    case StateWaitForModemReset: return QStringLiteral("WaitForModemReset");
    case StateWaitForCallback: return QStringLiteral("WaitForCallback");
    case StateProjected: return QStringLiteral("Projected");
    case StateStartAuthentication: return QStringLiteral("StartAuthentication");
    case StateCallbackComplete: return QStringLiteral("CallbackComplete");
    case StateLogonNetwork: return QStringLiteral("LogonNetwork");
    case StateSubEntryConnected: return QStringLiteral("SubEntryConnected");
    case StateSubEntryDisconnected: return QStringLiteral("SubEntryDisconnected");
    case StateInteractive: return QStringLiteral("Interactive");
    case StateRetryAuthentication: return QStringLiteral("RetryAuthentication");
    case StateCallbackSetByCaller: return QStringLiteral("CallbackSetByCaller");
    case StatePasswordExpired: return QStringLiteral("PasswordExpired");
    case StateInvokeEapUI: return QStringLiteral("InvokeEapUI");
    case StateConnected: return QStringLiteral("Connected");
    case StateDisconnected: return QStringLiteral("Disconnected");
    default:
        // Newer platforms add states (RASCS_ApplySettings, ...).
        return QStringLiteral("State %1").arg(state);
    }
}

// Works in a fixed order: pick a device, write the entry, add the L2TP key, store the credentials,
// dial. A failing step emits error() and ends the attempt. Success here means only that dialling
// has started; connected() comes later through the callback's event.
void DialUpConnection::dial(int protocol, const QString &host, const QString &username,
                            const QString &password, const QString &preSharedKey)
{
    using namespace dialup;
    // Done before anything can fail, so events still queued from the previous attempt are dropped
    // even when this one never gets as far as dialling.
    nextAttempt();

    QVector<DialDevice> devices;
    const quint32 enumResult = m_ras->enumDevices(&devices);
    if (enumResult != Success) {
        emit log(QStringLiteral("RasEnumDevices return error code: ") + QString::number(enumResult));
        emit error(tr("RasEnumDevices return error code"));
        return;
    }

    const QString key = deviceKey(protocol);
    if (!key.isEmpty())
        emit log(QStringLiteral("Do connect to ") + QLatin1String(codes::protocol(protocol)->logName));

    const DialDevice *device = nullptr;
    for (const DialDevice &d : devices) {
        // The device's type and name are lowercased but the key is not, so the key has to be
        // lowercase already. An empty key is contained in every name, which makes the first VPN
        // device match.
        if (d.type.toLower().contains(QLatin1String("vpn")) && d.name.toLower().contains(key)) {
            device = &d;
            break;
        }
    }
    if (!device) {
        emit log(QStringLiteral("Unable to find device with VPN PPTP"));
        emit error(tr("Unable to find device with VPN PPTP"));
        return;
    }

    DialEntry entry;
    entry.localPhoneNumber = host;
    entry.deviceName = device->name;
    entry.deviceType = device->type;
    // Without a key the entry carries just the host and device, and the other fields keep their
    // DialEntry defaults.
    if (!key.isEmpty()) {
        entry.vpnStrategy = protocol == PROTO_PPTP ? VpnPptpOnly
                          : protocol == PROTO_L2TP ? VpnL2tpOnly
                                                   : VpnSstpOnly;
        entry.options2 = Opt2SecureFileAndPrint | Opt2SecureClientForMsNet
                       | Opt2DontNegotiateMultilink | Opt2ReconnectIfDropped;
        // Goes together with the setPreSharedKey() call below, which is also made for L2TP alone.
        if (protocol == PROTO_L2TP)
            entry.options2 |= Opt2UsePreSharedKey;
        entry.options = OptRemoteDefaultGateway | OptRequireEncryptedPw | OptRequireMsEncryptedPw
                      | OptRequireDataEncryption | OptSecureLocalFiles | OptRequireMsChap2;
        entry.framingProtocol = FramingPpp;
        entry.type = EntryTypeVpn;
        entry.netProtocols = NetProtocolIp;
        entry.encryptionType = EncryptionRequireMax;
        entry.redialCount = 99;
        entry.redialPause = 60;
    }
    const QString entryName = QString::fromLatin1(EntryName);
    if (m_ras->setEntryProperties(QString(), entryName, entry) != Success) {
        emit error(tr("RasSetEntryProperties return error code"));
        return;
    }

    // The key belongs to the entry and has to be in place before the dial
    // parameters are stored.
    if (protocol == PROTO_L2TP
        && m_ras->setPreSharedKey(QString(), entryName, preSharedKey) != Success) {
        emit error(tr("RasSetCredentials return error code"));
        return;
    }

    DialParams params;
    params.entryName = entryName;
    params.userName = username;
    params.password = password;
    const quint32 paramsResult = m_ras->setEntryDialParams(QString(), params, false);
    if (paramsResult != Success) {
        emit log(QStringLiteral("RasSetEntryDialParams return error code: ")
                 + QString::number(paramsResult));
        emit error(tr("RasSetEntryDialParams return error code"));
        return;
    }

    DialHandle handle = 0;
    const quint32 dialResult = m_ras->dial(QString(), params, &DialUpConnection::rasDialCallback, &handle);
    if (dialResult == Success) {
        // The callback may already have run inside dial(), but its events wait for the event loop,
        // so customEvent() finds the handle in place.
        m_handle = handle;
        return;
    }
    emit log(QStringLiteral("RasDial return error code: ") + QString::number(dialResult));
    emit error(tr("RasDial return error code"));
    // A failed dial can still hand out a handle; left alone it keeps the
    // port busy and the next dial fails.
    if (handle != 0) {
        // Events this failed dial has already queued are now outdated; otherwise its error would
        // be reported a second time.
        nextAttempt();
        releaseLink(handle);
    }
    m_handle = 0;
}

// May run on a platform thread, so it leaves m_handle and the timer alone and hands results over
// with postEvent(), which is thread-safe and takes ownership of the event.
void DialUpConnection::rasDialCallback(quint32 message, quint32 state, quint32 error)
{
    Q_UNUSED(message)
    CallbackState &s = callbackState();
    QMutexLocker lock(&s.mutex);
    DialUpConnection *self = s.instance;
    if (!self)
        return;

    // Each notification starts the text afresh, giving for example "Authenticate: Ok", or the
    // state followed by the error's description.
    s.stepText = stateName(state);
    if (state == dialup::StateConnected && error == 0) {
        QCoreApplication::postEvent(self, new RasConnectedEvent(s.dial));
        s.stepText += QLatin1String(": Ok");
        emit self->log(s.stepText);
        return;
    }
    // Also reached for StateConnected with a non-zero error, which therefore counts as a failure.
    if (error != 0) {
        s.stepText += QLatin1String(": ") + self->m_ras->errorString(error);
        QCoreApplication::postEvent(self, new RasErrorEvent(s.stepText, s.dial));
        emit self->log(s.stepText);
        return;
    }
    s.stepText += QLatin1String(": Ok");
    emit self->log(s.stepText);
}

void DialUpConnection::customEvent(QEvent *event)
{
    if (event->type() == RasConnectedEvent::EventType) {
        auto *e = static_cast<RasConnectedEvent *>(event);
        // A repeated notification must not start a second poll.
        if (e->dial != currentAttempt() || m_handle == 0 || m_statisticsTimer != 0)
            return;
        emit connected();
        m_statisticsTimer = startTimer(1000, Qt::CoarseTimer);
    } else if (event->type() == RasErrorEvent::EventType) {
        auto *e = static_cast<RasErrorEvent *>(event);
        if (e->dial != currentAttempt())
            return;
        // With a link held, this emits disconnected() before the error below, and it advances the
        // attempt number, so further errors queued for the same attempt are dropped.
        hangUp();
        emit error(e->text);
    }
}

void DialUpConnection::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_statisticsTimer || m_handle == 0)
        return;

    quint32 state = 0, stateError = 0;
    // Only an invalid handle is taken as the end of the link. The platform has already let it go,
    // so there is nothing to hang up and the state is just cleared.
    if (m_ras->connectStatus(m_handle, &state, &stateError) == dialup::ErrorInvalidHandle) {
        nextAttempt();
        m_handle = 0;
        stopStatisticsTimer();
        emit disconnected();
        return;
    }

    LinkStatistics stats;
    // A failed reading skips this tick; the next one tries again.
    if (m_ras->linkStatistics(m_handle, 1, &stats) == dialup::Success)
        emit statisticsChanged(qulonglong(stats.bytesRcved), qulonglong(stats.bytesXmited));
}

// Emits disconnected() last, when handle and timer are already cleared, so a slot that dials again
// does not have its new handle wiped. Without a held link it does nothing and returns false.
bool DialUpConnection::hangUp()
{
    if (m_handle == 0)
        return false;
    nextAttempt();
    releaseLink(m_handle);
    stopStatisticsTimer();
    m_handle = 0;
    emit disconnected();
    return true;
}

// Takes the handle as an argument because dial() also releases one that was never stored in
// m_handle. Blocks the calling thread until the handle is invalid or the time is up.
void DialUpConnection::releaseLink(DialHandle handle)
{
    m_ras->hangUp(handle);
    // The handle may be reused only once the platform has let the link go.
    // Bounded: a platform that never reports it must not freeze the GUI.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        quint32 state = 0, stateError = 0;
        if (m_ras->connectStatus(handle, &state, &stateError) == dialup::ErrorInvalidHandle)
            break;
        QThread::msleep(1);
        // Checked after the poll and the pause, so the status is read at least once however small
        // the limit. On a timeout the callers still forget the handle.
        if (waited.elapsed() >= m_hangUpTimeoutMs) {
            emit log(QStringLiteral("RasHangUp: the link was not released in time"));
            break;
        }
    }
}

void DialUpConnection::stopStatisticsTimer()
{
    if (m_statisticsTimer != 0) {
        killTimer(m_statisticsTimer);
        // Zero means that no poll is running; customEvent() relies on it to tell a first connected
        // notification from a repeated one.
        m_statisticsTimer = 0;
    }
}
