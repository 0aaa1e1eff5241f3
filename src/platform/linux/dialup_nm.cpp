/*
 * Drives VPN links through NetworkManager on the system bus, with blocking calls for requests and
 * signals for progress. Settings, pre-shared key and credentials gather in m_entry, and each
 * change sends the whole profile again through writeEntry. The entry must therefore be set first,
 * then the key and the credentials, and the dial comes last. A dial files the active connection's
 * path under a handle in m_links; signals are matched against that path and become notifier calls
 * until the link is up or has failed. Status, counters and hang-up find the link by its handle.
 */
#include "platform/linux/dialup_nm.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>

namespace platform {

namespace {

using NmStringMap = QMap<QString, QString>;
using NmSettings = QMap<QString, QVariantMap>;

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kProfileIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kVpnIface = QStringLiteral("org.freedesktop.NetworkManager.VPN.Connection");
const QString kStatsIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Statistics");
const QString kPropsIface = QStringLiteral("org.freedesktop.DBus.Properties");

// NMVpnConnectionState / NMActiveConnectionState values used here.
enum : quint32 {
    VpnUnknown = 0, VpnPrepare = 1, VpnNeedAuth = 2, VpnConnect = 3, VpnIpConfigGet = 4,
    VpnActivated = 5, VpnFailed = 6, VpnDisconnected = 7,
};
// Both enumerations reuse the same numbers, so a value has a meaning only with its source: 2 is
// VpnNeedAuth in a VPN signal but ActiveActivated in the State property.
enum : quint32 { ActiveActivated = 2, ActiveDeactivating = 3, ActiveDeactivated = 4 };

// The calls run on the GUI thread; NM answers in milliseconds when it runs.
constexpr int kCallTimeoutMs = 10000;

// QtDBus can marshal these two map types only once they are registered, so the constructor calls
// this before a profile is read or sent. The static local runs the lambda once per process,
// however many objects are made.
void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<NmStringMap>();
        qDBusRegisterMetaType<NmSettings>();
        return true;
    }();
    Q_UNUSED(done)
}

// Blocks the calling thread until the answer is there or 10 s have passed. A timeout comes back as
// an error message, so callers test the result with failed() before they read its arguments.
QDBusMessage callNm(const QDBusConnection &bus, const QString &path, const QString &iface,
                    const QString &method, const QVariantList &args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, kCallTimeoutMs);
}

bool failed(const QDBusMessage &reply)
{
    return reply.type() != QDBusMessage::ReplyMessage;
}

// The value arrives wrapped in a D-Bus variant and is unwrapped here. On failure the result is an
// invalid QVariant whose toUInt() is 0; since 0 can also be a real value, callers tell the two
// apart by *ok. ok must not be null.
QVariant nmProperty(const QDBusConnection &bus, const QString &path, const QString &iface,
                  const QString &name, bool *ok)
{
    const QDBusMessage reply = callNm(bus, path, kPropsIface, QStringLiteral("Get"), {iface, name});
    *ok = !failed(reply) && !reply.arguments().isEmpty();
    if (!*ok)
        return QVariant();
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// The list may come still marshalled in a QDBusArgument or already converted to its Qt type; both
// forms are taken.
QList<QDBusObjectPath> pathList(const QVariant &v)
{
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    return v.value<QList<QDBusObjectPath>>();
}

// A D-Bus failure in the platform's numbering.
quint32 codeFor(const QDBusMessage &reply, quint32 fallback)
{
    const QString name = reply.errorName();
    // With these names no answer came from the service itself: it is absent, the bus is gone or
    // the call timed out. They share one code.
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Disconnected")
        || name == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        return dialup::ErrorRasmanCannotInitialize;
    // The prefix of an error name depends on the interface that raised it, so only the ending is
    // compared: org.freedesktop.NetworkManager.Settings.PermissionDenied matches, and so does the
    // same ending under another prefix.
    if (name.endsWith(QLatin1String(".PermissionDenied"))
        || name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied"))
        return dialup::ErrorAccessDenied;
    if (name.endsWith(QLatin1String(".UnknownConnection")) || name.endsWith(QLatin1String(".DoesNotExist")))
        return dialup::ErrorCannotFindPhonebookEntry;
    return fallback;
}

void warn(const char *what, const QDBusMessage &reply)
{
    // NM's error texts name settings, never their values.
    qWarning().noquote() << "NetworkManager:" << what << "failed:" << reply.errorName() << reply.errorMessage();
}

QVariantMap toVariantMap(const NmStringMap &m)
{
    QVariantMap out;
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

} // namespace

NmDialUp::NmDialUp(const QDBusConnection &bus, const QStringList &pluginDirs, QObject *parent)
    : QObject(parent), m_bus(bus), m_pluginDirs(pluginDirs)
{
    registerTypes();
    // The empty path subscribes to the signal from every object of the service, because a
    // connection's path is unknown until it is dialled. report() drops what belongs to other
    // connections.
    m_bus.connect(kService, QString(), kVpnIface, QStringLiteral("VpnStateChanged"), this,
                  SLOT(onVpnStateChanged(QDBusMessage)));
    m_bus.connect(kService, QString(), kActiveIface, QStringLiteral("StateChanged"), this,
                  SLOT(onActiveStateChanged(QDBusMessage)));
}

// No DeactivateConnection is sent here: a link still up stays with NetworkManager, while its
// handle is lost with m_links.
NmDialUp::~NmDialUp() = default;

QStringList NmDialUp::defaultPluginDirs()
{
    return {QStringLiteral("/usr/lib/NetworkManager/VPN"), QStringLiteral("/etc/NetworkManager/VPN")};
}

// Takes the directories in the given order and the files in each by name; the first file to give a
// plugin name wins. The files are read afresh at each call, so a plugin installed meanwhile is
// found without a restart.
QVector<NmDialUp::Plugin> NmDialUp::readPlugins() const
{
    QVector<Plugin> plugins;
    for (const QString &dirPath : m_pluginDirs) {
        const QDir dir(dirPath);
        for (const QString &file : dir.entryList({QStringLiteral("*.name")}, QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(file));
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            Plugin p;
            bool inSection = false;
            while (!f.atEnd()) {
                const QString line = QString::fromUtf8(f.readLine()).trimmed();
                if (line.startsWith(QLatin1Char('['))) {
                    // Each header sets the flag anew, so a name or service key in a later section
                    // is not mistaken for the plugin's own.
                    inSection = line == QLatin1String("[VPN Connection]");
                    continue;
                }
                const int eq = line.indexOf(QLatin1Char('='));
                // eq is -1 for a line without = and 0 for one with an empty key. A commented-out
                // "#name=x" gets past this test, but its key "#name" matches neither comparison
                // below.
                if (!inSection || eq <= 0)
                    continue;
                const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
                if (key == QLatin1String("name"))
                    p.name = value;
                else if (key == QLatin1String("service"))
                    p.service = value;
            }
            // Both parts are needed: entries select a plugin by name, and service becomes the
            // profile's service-type.
            if (p.name.isEmpty() || p.service.isEmpty())
                continue;
            const bool known = std::any_of(plugins.cbegin(), plugins.cend(),
                                           [&](const Plugin &q) { return q.name == p.name; });
            if (!known)
                plugins.append(p);
        }
    }
    return plugins;
}

quint32 NmDialUp::enumDevices(QVector<DialDevice> *devices)
{
    devices->clear();
    const QVector<Plugin> plugins = readPlugins();
    if (plugins.isEmpty())
        return dialup::Success; // no VPN device, whether NM runs or not
    QDBusConnectionInterface *bus = m_bus.isConnected() ? m_bus.interface() : nullptr;
    // A bus query that fails yields false here, so it is reported like a service that is not
    // running.
    if (!bus || !bus->isServiceRegistered(kService).value())
        return dialup::ErrorRasmanCannotInitialize;
    // setEntryProperties accepts just the type "vpn" and looks the name up among the plugins
    // again, so this pair has to stay in step with it.
    for (const Plugin &p : plugins)
        devices->append({QStringLiteral("vpn"), p.name});
    return dialup::Success;
}

// Fetches the settings of one profile after another until a VPN profile with this id turns up. An
// empty result means no match or a failed listing, and writeEntry then adds a profile. *uuid is
// written only on a match.
QString NmDialUp::findProfile(const QString &name, QString *uuid)
{
    const QDBusMessage list = callNm(m_bus, kSettingsPath, kSettingsIface, QStringLiteral("ListConnections"));
    if (failed(list) || list.arguments().isEmpty())
        return QString();
    for (const QDBusObjectPath &path : pathList(list.arguments().constFirst())) {
        const QDBusMessage reply = callNm(m_bus, path.path(), kProfileIface, QStringLiteral("GetSettings"));
        // A profile can vanish between the listing and this call, so a failure skips that one and
        // the search goes on.
        if (failed(reply) || reply.arguments().isEmpty())
            continue;
        const NmSettings settings = qdbus_cast<NmSettings>(reply.arguments().constFirst().value<QDBusArgument>());
        const QVariantMap connection = settings.value(QStringLiteral("connection"));
        // NetworkManager does not keep ids unique. Without the type test, a Wi-Fi profile of the
        // same name could be taken and overwritten.
        if (connection.value(QStringLiteral("id")).toString() == name
            && connection.value(QStringLiteral("type")).toString() == QLatin1String("vpn")) {
            *uuid = connection.value(QStringLiteral("uuid")).toString();
            return path.path();
        }
    }
    return QString();
}

// Sends all of m_entry, because an update replaces the profile's settings as a whole: secrets left
// out would be lost. failureCode is returned for D-Bus errors that codeFor does not know. After
// success e.path names the profile, which dial() needs.
quint32 NmDialUp::writeEntry(quint32 failureCode)
{
    Entry &e = m_entry;
    // On the first write of a name, a profile left from an earlier run is taken over with its
    // uuid, so no second one of that name appears beside it.
    if (e.path.isEmpty())
        e.path = findProfile(e.name, &e.uuid);
    if (e.uuid.isEmpty())
        e.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);

    NmSettings settings;
    QVariantMap connection = e.connection;
    // These go in after the copy of e.connection, so they win over equal keys in it.
    connection.insert(QStringLiteral("id"), e.name);
    connection.insert(QStringLiteral("uuid"), e.uuid);
    connection.insert(QStringLiteral("type"), QStringLiteral("vpn"));
    // NetworkManager is not to start the link by itself; dial() does.
    connection.insert(QStringLiteral("autoconnect"), false);
    settings.insert(QStringLiteral("connection"), connection);
    QVariantMap vpn = e.vpn;
    vpn.insert(QStringLiteral("service-type"), e.service);
    vpn.insert(QStringLiteral("data"), QVariant::fromValue(e.data));
    vpn.insert(QStringLiteral("secrets"), QVariant::fromValue(e.secrets));
    settings.insert(QStringLiteral("vpn"), vpn);
    settings.insert(QStringLiteral("ipv4"), e.ipv4);
    const QVariant arg = QVariant::fromValue(settings);

    // Unsaved: NM keeps the profile, and with it the secrets, in memory only.
    if (!e.path.isEmpty()) {
        const QDBusMessage reply = callNm(m_bus, e.path, kProfileIface, QStringLiteral("UpdateUnsaved"), {arg});
        if (!failed(reply))
            return dialup::Success;
        // Only a profile that no longer exists leads on to adding it again. With PermissionDenied,
        // for instance, codeFor gives ErrorAccessDenied and the method returns that without trying
        // to add.
        if (!reply.errorName().endsWith(QLatin1String(".UnknownObject"))
            && !reply.errorName().endsWith(QLatin1String(".UnknownMethod"))
            && codeFor(reply, 0) != dialup::ErrorCannotFindPhonebookEntry) {
            warn("UpdateUnsaved", reply);
            return codeFor(reply, failureCode);
        }
        e.path.clear(); // the profile went away meanwhile: add it again
    }
    // The uuid in m_entry goes along, so a profile that is added again keeps its identity.
    const QDBusMessage reply = callNm(m_bus, kSettingsPath, kSettingsIface,
                                      QStringLiteral("AddConnectionUnsaved"), {arg});
    if (failed(reply) || reply.arguments().isEmpty()) {
        warn("AddConnectionUnsaved", reply);
        return codeFor(reply, failureCode);
    }
    e.path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    return dialup::Success;
}

quint32 NmDialUp::setEntryProperties(const QString &phoneBook, const QString &entryName,
                                     const DialEntry &entry)
{
    Q_UNUSED(phoneBook) // NM has one store of profiles
    using namespace dialup;
    const QVector<Plugin> plugins = readPlugins();
    auto plugin = std::find_if(plugins.cbegin(), plugins.cend(),
                               [&](const Plugin &p) { return p.name == entry.deviceName; });
    if (plugin == plugins.cend() || entry.deviceType != QLatin1String("vpn"))
        return ErrorPortNotAvailable;

    // For the same name, path and uuid outlive the reset below and the profile is updated in
    // place. For another name both start empty, and writeEntry looks the profile up or adds it.
    const QString keepPath = m_entry.name == entryName ? m_entry.path : QString();
    const QString keepUuid = m_entry.name == entryName ? m_entry.uuid : QString();
    // Drops the secrets and user data too, so the pre-shared key and the credentials have to be
    // set again after this call.
    m_entry = Entry();
    m_entry.name = entryName;
    m_entry.service = plugin->service;
    m_entry.path = keepPath;
    m_entry.uuid = keepUuid;
    m_entry.data.insert(QStringLiteral("gateway"), entry.localPhoneNumber);
    m_entry.ipv4.insert(QStringLiteral("method"), QStringLiteral("auto"));

    // With VpnDefault only the gateway and the automatic IPv4 method are sent, and the option
    // flags are not looked at.
    if (entry.vpnStrategy != VpnDefault) {
        const bool l2tp = entry.vpnStrategy == VpnL2tpOnly;
        // Refusing the four other methods leaves MS-CHAPv2 as the one to agree on.
        if (entry.options & OptRequireMsChap2) {
            for (const char *refuse : {"refuse-eap", "refuse-pap", "refuse-chap", "refuse-mschap"})
                m_entry.data.insert(QLatin1String(refuse), QStringLiteral("yes"));
        }
        // L2TP is encrypted by IPsec; PPTP and SSTP carry MPPE inside PPP.
        if ((entry.options & OptRequireDataEncryption) && !l2tp) {
            m_entry.data.insert(QStringLiteral("require-mppe"), QStringLiteral("yes"));
            if (entry.encryptionType == EncryptionRequireMax)
                m_entry.data.insert(QStringLiteral("require-mppe-128"), QStringLiteral("yes"));
        }
        if (entry.options2 & Opt2UsePreSharedKey)
            m_entry.data.insert(QStringLiteral("ipsec-enabled"), QStringLiteral("yes"));
        if (entry.options2 & Opt2ReconnectIfDropped)
            m_entry.vpn.insert(QStringLiteral("persistent"), true);
        // The sense is inverted: with OptRemoteDefaultGateway set, never-default is false and the
        // default route may go through the VPN; without it the value is true and that route stays
        // where it was.
        m_entry.ipv4.insert(QStringLiteral("never-default"), !(entry.options & OptRemoteDefaultGateway));
    }
    // Set before the write, so the two setters accept this name even if the write fails, and each
    // of them writes again. dial() still refuses as long as there is no path.
    m_haveEntry = true;
    return writeEntry(ErrorAutomaticVpnFailed);
}

quint32 NmDialUp::setPreSharedKey(const QString &phoneBook, const QString &entryName, const QString &key)
{
    Q_UNUSED(phoneBook)
    if (!m_haveEntry || m_entry.name != entryName)
        return dialup::ErrorCannotFindPhonebookEntry;
    m_entry.secrets.insert(QStringLiteral("ipsec-psk"), key);
    // The flag 0 says that NetworkManager holds the key itself, so it need not ask for it at
    // activation.
    m_entry.data.insert(QStringLiteral("ipsec-psk-flags"), QStringLiteral("0"));
    return writeEntry(dialup::ErrorAutomaticVpnFailed);
}

// Requires setEntryProperties for the same name first. The credentials are merged into the stored
// entry and the whole profile is written again.
quint32 NmDialUp::setEntryDialParams(const QString &phoneBook, const DialParams &params, bool removePassword)
{
    Q_UNUSED(phoneBook)
    if (!m_haveEntry || m_entry.name != params.entryName)
        return dialup::ErrorCannotFindPhonebookEntry;
    m_entry.data.insert(QStringLiteral("user"), params.userName);
    // The stored data outlives this call, so a domain from earlier parameters has to be taken out
    // when the new ones have none.
    if (params.domain.isEmpty())
        m_entry.data.remove(QStringLiteral("domain"));
    else
        m_entry.data.insert(QStringLiteral("domain"), params.domain);
    if (removePassword) {
        // Secret and flag change together: the next write would send an old password along if it
        // stayed in the map.
        m_entry.secrets.remove(QStringLiteral("password"));
        m_entry.data.insert(QStringLiteral("password-flags"), QStringLiteral("2")); // ask each time
    } else {
        m_entry.secrets.insert(QStringLiteral("password"), params.password);
        m_entry.data.insert(QStringLiteral("password-flags"), QStringLiteral("0")); // NM holds it
    }
    return writeEntry(dialup::ErrorAutomaticVpnFailed);
}

// Returns once NetworkManager has accepted the activation; the outcome arrives later through
// notifier. There is one notifier and one watched dial, so a new dial takes over the reporting
// from one still under way, whose link stays reachable by its handle. *handle is written only on
// success.
quint32 NmDialUp::dial(const QString &phoneBook, const DialParams &params, DialFunc notifier,
                       DialHandle *handle)
{
    if (!m_haveEntry || m_entry.name != params.entryName || m_entry.path.isEmpty())
        return dialup::ErrorCannotFindPhonebookEntry;
    // A dial may bring other credentials than those stored with the entry.
    if (m_entry.data.value(QStringLiteral("user")) != params.userName
        || m_entry.secrets.value(QStringLiteral("password")) != params.password) {
        // After a call with removePassword the stored password is empty, so a dial that brings one
        // differs and stores it with the entry.
        const quint32 result = setEntryDialParams(phoneBook, params, false);
        if (result != dialup::Success)
            return result;
    }

    // The path "/" stands for no object in both places: NetworkManager chooses the device itself.
    const QDBusMessage reply = callNm(m_bus, kManagerPath, kManagerIface, QStringLiteral("ActivateConnection"),
                                      {QVariant::fromValue(QDBusObjectPath(m_entry.path)),
                                       QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))),
                                       QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
    if (failed(reply) || reply.arguments().isEmpty()) {
        warn("ActivateConnection", reply);
        return codeFor(reply, dialup::ErrorAutomaticVpnFailed);
    }
    // Handles count up from 1, which leaves 0 to mean "no dial" in m_dialling. Signals reach the
    // slots through the event loop, which the blocking call does not run, so the path is on file
    // before the first one is handled.
    const DialHandle h = m_nextHandle++;
    m_links.insert(h, reply.arguments().constFirst().value<QDBusObjectPath>().path());
    m_notifier = notifier;
    m_dialling = h;
    // Until a signal names another step, a failure is reported as having happened at this one.
    m_lastStep = dialup::StateOpenPort;
    *handle = h;
    return dialup::Success;
}

// report() deals with activated, failed and disconnected itself, so from there only the states in
// between arrive.
quint32 NmDialUp::stepForVpnState(quint32 vpnState)
{
    switch (vpnState) {
    case VpnNeedAuth: return dialup::StateAuthenticate;
    case VpnConnect: return dialup::StateConnectDevice;
    case VpnIpConfigGet: return dialup::StateProjected;
    case VpnActivated: return dialup::StateConnected;
    case VpnFailed:
    case VpnDisconnected: return dialup::StateDisconnected;
    default: return dialup::StateOpenPort; // unknown, prepare
    }
}

// NetworkManager numbers these reasons alike for VPN and active connections, so
// onActiveStateChanged can pass its own through here: 10 is a failed login in both.
quint32 NmDialUp::errorForReason(quint32 reason)
{
    // NMVpnConnectionStateReason
    switch (reason) {
    case 2: return dialup::ErrorUserDisconnection;        // user disconnected
    case 3: return dialup::ErrorDisconnection;         // device disconnected
    case 6: return dialup::ErrorServerNotResponding;              // connect timeout
    case 9:                                               // no secrets
    case 10: return dialup::ErrorAuthenticationFailure;   // login failed
    case 11: return dialup::ErrorCannotFindPhonebookEntry; // profile removed
    default: return dialup::ErrorAutomaticVpnFailed;
    }
}

// Speaks only for the dial being watched. Clearing m_dialling at the end of a dial makes later
// signals for it fall through the first test, so the notifier hears of a failure once even when
// both signals announce it.
void NmDialUp::report(const QString &activePath, quint32 vpnState, quint32 reason)
{
    if (m_dialling == 0 || !m_notifier || m_links.value(m_dialling) != activePath)
        return;
    const DialFunc notify = m_notifier;
    if (vpnState == VpnActivated) {
        // Cleared before the call, so a notifier that dials again does not have its new handle
        // wiped afterwards.
        m_dialling = 0;
        notify(0, dialup::StateConnected, 0);
    } else if (vpnState == VpnFailed || vpnState == VpnDisconnected) {
        // The step that was under way is the one that failed.
        m_dialling = 0;
        // VpnConnect (3) followed by VpnFailed (6) with reason 10 gives StateConnectDevice with
        // ErrorAuthenticationFailure.
        notify(0, m_lastStep, errorForReason(reason));
    } else {
        m_lastStep = stepForVpnState(vpnState);
        notify(0, m_lastStep, 0);
    }
}

void NmDialUp::onVpnStateChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 2)
        return;
    report(message.path(), args.at(0).toUInt(), args.at(1).toUInt());
}

// Catches a dial that ends without a final VPN signal. Other states are ignored here, since the
// steps come from the VPN signal.
void NmDialUp::onActiveStateChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 2 || args.at(0).toUInt() != ActiveDeactivated)
        return;
    report(message.path(), VpnDisconnected, args.at(1).toUInt());
}

// The return value speaks of the handle, *state of the link, and *error stays 0. While the link is
// neither up nor going down, the step last reported is given.
quint32 NmDialUp::connectStatus(DialHandle handle, quint32 *state, quint32 *error)
{
    *state = dialup::StateDisconnected;
    *error = 0;
    const QString path = m_links.value(handle);
    if (path.isEmpty())
        return dialup::ErrorInvalidHandle;
    bool ok = false;
    const quint32 active = nmProperty(m_bus, path, kActiveIface, QStringLiteral("State"), &ok).toUInt();
    // The connection's object leaves the bus when the link ends, so a failed read counts as the
    // end. Any failed read, a timeout included, gives up the handle.
    if (!ok || active == ActiveDeactivated) {
        // NM dropped the active connection: the link and its handle are gone.
        m_links.remove(handle);
        if (m_dialling == handle)
            m_dialling = 0;
        return dialup::ErrorInvalidHandle;
    }
    *state = active == ActiveActivated ? quint32(dialup::StateConnected)
           : active == ActiveDeactivating ? quint32(dialup::StateDisconnected)
                                          : m_lastStep;
    return dialup::Success;
}

quint32 NmDialUp::linkStatistics(DialHandle handle, quint32 subEntry, LinkStatistics *stats)
{
    Q_UNUSED(subEntry) // one link per VPN
    const QString path = m_links.value(handle);
    if (path.isEmpty())
        return dialup::ErrorInvalidHandle;
    bool ok = false;
    const QList<QDBusObjectPath> devices = pathList(nmProperty(m_bus, path, kActiveIface, QStringLiteral("Devices"), &ok));
    if (!ok)
        return dialup::ErrorInvalidHandle;
    // A link still being set up may have no device yet; the handle stays valid and the call can be
    // repeated.
    if (devices.isEmpty())
        return dialup::ErrorPortNotAvailable;
    const QString device = devices.constFirst().path();

    // NM counts only while somebody asked for a refresh rate.
    if (nmProperty(m_bus, device, kStatsIface, QStringLiteral("RefreshRateMs"), &ok).toUInt() == 0 && ok) {
        // Only a rate of 0 is replaced, so one that another program chose stays. The result is not
        // checked, as the counters are read either way.
        callNm(m_bus, device, kPropsIface, QStringLiteral("Set"),
               {kStatsIface, QStringLiteral("RefreshRateMs"), QVariant::fromValue(QDBusVariant(QVariant(1000u)))});
    }
    bool okRx = false, okTx = false;
    const quint64 rx = nmProperty(m_bus, device, kStatsIface, QStringLiteral("RxBytes"), &okRx).toULongLong();
    const quint64 tx = nmProperty(m_bus, device, kStatsIface, QStringLiteral("TxBytes"), &okTx).toULongLong();
    if (!okRx || !okTx)
        return dialup::ErrorPortNotAvailable;
    // The platform's counters are 32 bits wide; so are these.
    stats->bytesRcved = quint32(rx);
    // The cast keeps the low 32 bits: 4294967301 bytes are reported as 5, so differences between
    // two readings have to be taken modulo 2^32.
    stats->bytesXmited = quint32(tx);
    return dialup::Success;
}

// The handle stays in m_links afterwards; connectStatus removes it once it finds the connection
// gone.
quint32 NmDialUp::hangUp(DialHandle handle)
{
    const QString path = m_links.value(handle);
    if (path.isEmpty())
        return dialup::ErrorInvalidHandle;
    if (m_dialling == handle)
        m_dialling = 0; // no more steps of this dial
    const QDBusMessage reply = callNm(m_bus, kManagerPath, kManagerIface, QStringLiteral("DeactivateConnection"),
                                      {QVariant::fromValue(QDBusObjectPath(path))});
    // A link that has already ended counts as hung up, so a second call or a race with the
    // server's own disconnect is no error.
    if (!failed(reply) || reply.errorName().endsWith(QLatin1String(".ConnectionNotActive"))
        || reply.errorName().endsWith(QLatin1String(".UnknownObject")))
        return dialup::Success;
    warn("DeactivateConnection", reply);
    return codeFor(reply, dialup::ErrorAutomaticVpnFailed);
}

// Context and texts have to stay literals, because Qt's lupdate collects them from the source. A
// code without a text of its own is shown by number, as in "Error 42."
QString NmDialUp::errorString(quint32 code)
{
    // Shown to the user in the error box and written to the log, as the
    // platform's own error texts are on Windows.
    using namespace dialup;
    switch (code) {
    case ErrorAccessDenied: return QCoreApplication::translate("NmDialUp", "NetworkManager refused the request: access denied.");
    case ErrorInvalidHandle: return QCoreApplication::translate("NmDialUp", "The connection does not exist.");
    case ErrorInvalidParameter: return QCoreApplication::translate("NmDialUp", "A parameter is not valid.");
    case ErrorBufferTooSmall: return QCoreApplication::translate("NmDialUp", "The buffer is too small.");
    case ErrorCannotFindPhonebookEntry: return QCoreApplication::translate("NmDialUp", "The VPN connection profile was not found.");
    case ErrorDisconnection: return QCoreApplication::translate("NmDialUp", "The connection was closed by the network.");
    case ErrorUserDisconnection: return QCoreApplication::translate("NmDialUp", "The connection was closed by the user.");
    case ErrorPortNotAvailable: return QCoreApplication::translate("NmDialUp", "The VPN plugin is not available.");
    case ErrorServerNotResponding: return QCoreApplication::translate("NmDialUp", "The VPN server did not respond.");
    case ErrorAuthenticationFailure:
        return QCoreApplication::translate("NmDialUp", "Access was denied because the username or password is not valid.");
    case ErrorRasmanCannotInitialize: return QCoreApplication::translate("NmDialUp", "NetworkManager cannot be reached.");
    case ErrorAutomaticVpnFailed: return QCoreApplication::translate("NmDialUp", "The VPN connection could not be established.");
    //: %1 is the error's number
    default: return QCoreApplication::translate("NmDialUp", "Error %1.").arg(code);
    }
}

// dialup_linux.cpp defines the same function, so a program can link only one of the two.
std::unique_ptr<DialUp> createDialUp()
{
    return std::make_unique<NmDialUp>(QDBusConnection::systemBus(), NmDialUp::defaultPluginDirs());
}

} // namespace platform
