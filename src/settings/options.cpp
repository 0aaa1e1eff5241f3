#include "options.h"

#include "buildsettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSettings>

namespace {

std::unique_ptr<QSettings> openStore(const QString &organization, const QString &application)
{
    // Same store as a default-constructed QSettings, but independent of the
    // application object, which no longer exists when the exit save runs.
    return std::make_unique<QSettings>(organization, application);
}

} // namespace

Options &Options::instance()
{
    static Options options(CredentialStore::createDefault());
    return options;
}

Options::Options(std::unique_ptr<CredentialStore> store, QObject *parent)
    : QObject(parent)
    , cipher(VORLENVPN_CIPHER_KEY_VALUE)
    , m_store(std::move(store))
    , m_organization(QCoreApplication::organizationName())
    , m_application(QCoreApplication::applicationName())
{
    load();
    keepPrivate(*openStore(m_organization, m_application));
}

Options::~Options()
{
    save();
}

void Options::load()
{
    auto s = openStore(m_organization, m_application);
    m_username = s->value("username", QString()).toString();
    const QString storedPassword = s->value("password", QString()).toString();
    m_protocol = s->value("protocol", int(PROTO_OPENVPN)).toInt();
    m_openVpnProtocol = s->value("openVpnProtocol", int(TRANSPORT_UDP)).toInt();
    m_openVpnPort = s->value("openVpnPort", OPENVPN_PORT_AUTOMATIC).toInt();
    m_topology = s->value("topology", int(TOPO_SHARED)).toInt();
    const QStringList favorites = s->value("favoriteServers", QStringList()).toStringList();
    m_showFavorites = s->value("showFavorites", false).toBool();
    m_region = s->value("region", QString::fromLatin1(REGION_ALL)).toString();
    m_selectedServer.hostname = s->value("selHostname", QString()).toString();
    m_selectedServer.port = s->value("selPort", -1).toInt();
    m_killSwitch = s->value("killSwitch", false).toBool();
    m_dnsLeaks = s->value("dnsLeaks", true).toBool();
    m_webRTC = s->value("webRTC", false).toBool();
    m_disableIPv6 = s->value("disableIPv6", true).toBool();
    m_connectOnStart = s->value("connectOnStart", false).toBool();
    m_autorun = s->value("autorun", false).toBool();
    m_autoReconnect = s->value("autoReconnect", true).toBool();
    m_checkUpdate = s->value("checkUpdate", true).toBool();
    m_minimizeToTray = s->value("minimizeToTray", false).toBool();
    for (const QString &ip : favorites)
        m_favorites.insert(ip, true);
    s.reset();

    if (!storedPassword.isEmpty())
        m_password = cipher.decryptText(storedPassword);

    if (!m_store)
        return;
    if (!storedPassword.isEmpty() && !m_password.isEmpty()) {
        // A password kept by an older build in the settings: move it into the
        // credential store and clear the key, if the store takes it. One that
        // does not decipher (another build's key) must not overwrite what the
        // store holds.
        if (m_store->write(m_password) == CredentialStore::Ok) {
            m_storeAnswers = true;
            m_passwordInStore = m_password;
            writeValue("password", QString());
        }
        return;
    }
    QString fromStore;
    switch (m_store->read(&fromStore)) {
    case CredentialStore::Ok:
        m_storeAnswers = true;
        m_password = fromStore;
        m_passwordInStore = fromStore;
        break;
    case CredentialStore::NotFound:
        m_storeAnswers = true;
        break;
    case CredentialStore::Unavailable:
        break;
    }
    // What did not decipher is of no use to this build; where the store
    // answers, the key stays empty.
    if (m_storeAnswers && !storedPassword.isEmpty())
        writeValue("password", QString());
}

void Options::writeValue(const char *key, const QVariant &value)
{
    auto s = openStore(m_organization, m_application);
    s->setValue(QLatin1String(key), value);
    s->sync();
    keepPrivate(*s);
}

void Options::keepPrivate(const QSettings &store) const
{
    if (m_storeAnswers || m_password.isEmpty() || store.format() != QSettings::NativeFormat)
        return;
    const QString file = store.fileName();
    if (QFile::exists(file))
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString Options::storedPasswordText()
{
    if (m_storeAnswers || m_password.isEmpty())
        return QString();
    return cipher.encryptText(m_password);
}

void Options::writePassword()
{
    if (m_storeAnswers && m_password != m_passwordInStore) {
        const auto r = m_password.isEmpty() ? m_store->remove() : m_store->write(m_password);
        if (r == CredentialStore::Ok) {
            m_passwordInStore = m_password;
        } else {
            qWarning() << "Credential store stopped answering; keeping the password enciphered in the settings";
            m_storeAnswers = false;
        }
    }
    writeValue("password", storedPasswordText());
}

void Options::save()
{
    if (m_storeAnswers && m_password != m_passwordInStore && QCoreApplication::instance())
        writePassword();
    const QString passwordText = storedPasswordText();

    auto s = openStore(m_organization, m_application);
    s->setValue("username", m_username);
    s->setValue("password", passwordText);
    s->setValue("protocol", m_protocol);
    s->setValue("openVpnProtocol", m_openVpnProtocol);
    s->setValue("topology", m_topology);
    s->setValue("openVpnPort", m_openVpnPort);
    s->setValue("favoriteServers", QStringList(m_favorites.keys()));
    s->setValue("showFavorites", m_showFavorites);
    s->setValue("region", m_region);
    s->setValue("selHostname", m_selectedServer.hostname);
    s->setValue("selPort", m_selectedServer.port);
    s->setValue("killSwitch", m_killSwitch);
    s->setValue("dnsLeaks", m_dnsLeaks);
    s->setValue("webRTC", m_webRTC);
    s->setValue("disableIPv6", m_disableIPv6);
    s->setValue("connectOnStart", m_connectOnStart);
    s->setValue("autorun", m_autorun);
    s->setValue("autoReconnect", m_autoReconnect);
    s->setValue("checkUpdate", m_checkUpdate);
    s->setValue("minimizeToTray", m_minimizeToTray);
    s->sync();
    keepPrivate(*s);
}

void Options::setUsername(const QString &value)
{
    m_username = value;
    writeValue("username", value);
    emit optionsChanged();
}

void Options::setPassword(const QString &value)
{
    m_password = value;
    writePassword();
    emit optionsChanged();
}

void Options::setProtocol(int value)
{
    m_protocol = value;
    writeValue("protocol", value);
    emit optionsChanged();
}

void Options::setOpenVpnProtocol(int value)
{
    m_openVpnProtocol = value;
    writeValue("openVpnProtocol", value);
    emit optionsChanged();
}

void Options::setOpenVpnPort(int value)
{
    m_openVpnPort = value;
    writeValue("openVpnPort", value);
    emit optionsChanged();
}

void Options::setTopology(int value)
{
    m_topology = value;
    writeValue("topology", value);
    emit optionsChanged();
}

void Options::setShowFavorites(bool value)
{
    m_showFavorites = value;
    writeValue("showFavorites", value);
}

void Options::setRegion(const QString &value)
{
    m_region = value;
    writeValue("region", value);
}

void Options::setSelectedServer(const SelectedServer &value)
{
    m_selectedServer = value;
    saveSelectedServer();
}

void Options::saveSelectedServer()
{
    auto s = openStore(m_organization, m_application);
    s->setValue("selHostname", m_selectedServer.hostname);
    s->setValue("selPort", m_selectedServer.port);
    s->sync();
}

#define VORLEN_BOOL_SETTER(setter, member, key) \
    void Options::setter(bool value)            \
    {                                           \
        member = value;                         \
        writeValue(key, value);                 \
    }

VORLEN_BOOL_SETTER(setKillSwitch, m_killSwitch, "killSwitch")
VORLEN_BOOL_SETTER(setDnsLeaks, m_dnsLeaks, "dnsLeaks")
VORLEN_BOOL_SETTER(setWebRTC, m_webRTC, "webRTC")
VORLEN_BOOL_SETTER(setDisableIPv6, m_disableIPv6, "disableIPv6")
VORLEN_BOOL_SETTER(setConnectOnStart, m_connectOnStart, "connectOnStart")
VORLEN_BOOL_SETTER(setAutorun, m_autorun, "autorun")
VORLEN_BOOL_SETTER(setAutoReconnect, m_autoReconnect, "autoReconnect")
VORLEN_BOOL_SETTER(setCheckUpdate, m_checkUpdate, "checkUpdate")
VORLEN_BOOL_SETTER(setMinimizeToTray, m_minimizeToTray, "minimizeToTray")

#undef VORLEN_BOOL_SETTER

void Options::addFavorite(const QString &ip)
{
    m_favorites.insert(ip, true);
    writeValue("favoriteServers", QStringList(m_favorites.keys()));
}

int Options::removeFavorite(const QString &ip)
{
    const int removed = m_favorites.remove(ip);
    if (removed)
        writeValue("favoriteServers", QStringList(m_favorites.keys()));
    return removed;
}
