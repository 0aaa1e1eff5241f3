#include "options.h"

#include "buildsettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QSettings>

namespace {

std::unique_ptr<QSettings> openStore(const QString &organization, const QString &application)
{
    // Same store as a default-constructed QSettings, but independent of the
    // application object, which no longer exists when the exit save runs.
    return std::make_unique<QSettings>(organization, application);
}

// Whether the store already holds value under key, as it would read back
// once written (the native format on Linux keeps every value as text, and a
// one-element list as a plain text).
bool holds(const QSettings &store, const QString &key, const QVariant &value)
{
    if (!store.contains(key))
        return false;
    const QVariant stored = store.value(key);
    if (stored.userType() == value.userType())
        return stored == value;
    if (value.userType() == QMetaType::QStringList)
        return stored.toStringList() == value.toStringList();
    return stored.toString() == value.toString();
}

// Sets key only when the store does not hold the value yet, so a value that
// did not change never rewrites the file. True when it set it.
bool setIfChanged(QSettings &store, const QString &key, const QVariant &value)
{
    if (holds(store, key, value))
        return false;
    store.setValue(key, value);
    return true;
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
    // The store answers later: everything else is usable meanwhile.
    m_storePending = true;
    if (!storedPassword.isEmpty() && !m_password.isEmpty()) {
        // A password kept by an older build in the settings: move it into the
        // credential store and clear the key, if the store takes it. One that
        // does not decipher (another build's key) must not overwrite what the
        // store holds.
        const QString legacy = m_password;
        m_store->write(legacy, whileAlive([this, legacy](CredentialStore::Result r, const QString &) {
            if (r == CredentialStore::Ok) {
                m_storeAnswers = true;
                m_passwordInStore = legacy;
                if (m_password == legacy)
                    writeValue("password", QString());
            }
            storeAnswered();
        }));
        return;
    }
    const bool keyHeldSomething = !storedPassword.isEmpty();
    m_store->read(whileAlive([this, keyHeldSomething](CredentialStore::Result r, const QString &fromStore) {
        switch (r) {
        case CredentialStore::Ok:
            m_storeAnswers = true;
            m_passwordInStore = fromStore;
            if (!m_passwordSetWhilePending)
                m_password = fromStore;
            break;
        case CredentialStore::NotFound:
            m_storeAnswers = true;
            break;
        case CredentialStore::Unavailable:
            break;
        }
        // What did not decipher is of no use to this build; where the store
        // answers, the key stays empty.
        if (m_storeAnswers && keyHeldSomething && !m_passwordSetWhilePending)
            writeValue("password", QString());
        storeAnswered();
    }));
}

CredentialStore::Answer Options::whileAlive(CredentialStore::Answer answer)
{
    QPointer<Options> self(this);
    return [self, answer](CredentialStore::Result r, const QString &password) {
        if (self)
            answer(r, password);
    };
}

void Options::storeAnswered()
{
    m_storePending = false;
    if (m_passwordSetWhilePending) {
        m_passwordSetWhilePending = false;
        writePassword();
    }
    keepPrivate(*openStore(m_organization, m_application));
    emit credentialStoreAnswered();
}

void Options::writeValue(const char *key, const QVariant &value)
{
    auto s = openStore(m_organization, m_application);
    if (!setIfChanged(*s, QLatin1String(key), value))
        return;
    s->sync();
    keepPrivate(*s);
}

void Options::keepPrivate(const QSettings &store, bool holdsPassword) const
{
    if (!(holdsPassword || passwordKeptInFile()) || store.format() != QSettings::NativeFormat)
        return;
    const QString file = store.fileName();
    if (QFile::exists(file))
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool Options::passwordKeptInFile() const
{
    return !m_password.isEmpty() && !m_storeAnswers;
}

QString Options::storedPasswordText()
{
    return passwordKeptInFile() ? enciphered() : QString();
}

QString Options::enciphered()
{
    // Each enciphering differs (a fresh random byte): keep the stored text
    // while it still deciphers to the password, so an unchanged password
    // does not rewrite the file.
    const QString stored = openStore(m_organization, m_application)->value("password").toString();
    if (!stored.isEmpty() && cipher.decryptText(stored) == m_password)
        return stored;
    return cipher.encryptText(m_password);
}

void Options::writePassword()
{
    if (m_storePending) {
        // Decided when the store answers; until then the file keeps it.
        m_passwordSetWhilePending = true;
    } else if (m_storeAnswers && m_password != m_passwordInStore) {
        const QString value = m_password;
        auto answer = whileAlive([this, value](CredentialStore::Result r, const QString &) {
            if (r == CredentialStore::Ok) {
                m_passwordInStore = value;
            } else {
                qWarning() << "Credential store stopped answering; keeping the password enciphered in the settings";
                m_storeAnswers = false;
            }
            if (m_password == value || !m_storeAnswers)
                writeValue("password", storedPasswordText());
        });
        if (value.isEmpty())
            m_store->remove(answer);
        else
            m_store->write(value, answer);
    }
    writeValue("password", storedPasswordText());
}

void Options::save()
{
    // A password the store has not confirmed by now (no event loop is left
    // to bring its answer) is kept enciphered in the file instead of lost;
    // the next start moves it into the store.
    const bool unconfirmed = m_storeAnswers && !m_password.isEmpty() && m_password != m_passwordInStore;
    const QString passwordText = unconfirmed ? enciphered() : storedPasswordText();

    auto s = openStore(m_organization, m_application);
    const std::pair<const char *, QVariant> values[] = {
        {"username", m_username},
        {"password", passwordText},
        {"protocol", m_protocol},
        {"openVpnProtocol", m_openVpnProtocol},
        {"topology", m_topology},
        {"openVpnPort", m_openVpnPort},
        {"favoriteServers", QStringList(m_favorites.keys())},
        {"showFavorites", m_showFavorites},
        {"region", m_region},
        {"selHostname", m_selectedServer.hostname},
        {"selPort", m_selectedServer.port},
        {"killSwitch", m_killSwitch},
        {"dnsLeaks", m_dnsLeaks},
        {"webRTC", m_webRTC},
        {"disableIPv6", m_disableIPv6},
        {"connectOnStart", m_connectOnStart},
        {"autorun", m_autorun},
        {"autoReconnect", m_autoReconnect},
        {"checkUpdate", m_checkUpdate},
        {"minimizeToTray", m_minimizeToTray},
    };
    // Every key ends up in the file, but only what differs is written: a
    // run that changed nothing leaves the file as it was.
    bool changed = false;
    for (const auto &v : values)
        changed = setIfChanged(*s, QLatin1String(v.first), v.second) || changed;
    if (changed)
        s->sync();
    keepPrivate(*s, unconfirmed);
}

void Options::setUsername(const QString &value)
{
    if (m_username != value) {
        m_username = value;
        writeValue("username", value);
    }
    emit optionsChanged();   // also for an unchanged value: the list re-filters
}

void Options::setPassword(const QString &value)
{
    if (m_password != value) {
        m_password = value;
        writePassword();
    }
    emit optionsChanged();
}

void Options::setProtocol(int value)
{
    if (m_protocol != value) {
        m_protocol = value;
        writeValue("protocol", value);
    }
    emit optionsChanged();   // also for an unchanged value: the list re-filters
}

void Options::setOpenVpnProtocol(int value)
{
    if (m_openVpnProtocol != value) {
        m_openVpnProtocol = value;
        writeValue("openVpnProtocol", value);
    }
    emit optionsChanged();   // also for an unchanged value: the list re-filters
}

void Options::setOpenVpnPort(int value)
{
    if (m_openVpnPort != value) {
        m_openVpnPort = value;
        writeValue("openVpnPort", value);
    }
    emit optionsChanged();   // also for an unchanged value: the list re-filters
}

void Options::setTopology(int value)
{
    if (m_topology != value) {
        m_topology = value;
        writeValue("topology", value);
    }
    emit optionsChanged();   // also for an unchanged value: the list re-filters
}

void Options::setShowFavorites(bool value)
{
    if (m_showFavorites == value)
        return;
    m_showFavorites = value;
    writeValue("showFavorites", value);
}

void Options::setRegion(const QString &value)
{
    if (m_region == value)
        return;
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
    // Callers change the selection in place, so the file is what tells
    // whether it changed.
    auto s = openStore(m_organization, m_application);
    const bool host = setIfChanged(*s, QStringLiteral("selHostname"), m_selectedServer.hostname);
    const bool port = setIfChanged(*s, QStringLiteral("selPort"), m_selectedServer.port);
    if (host || port)
        s->sync();
}

#define VORLEN_BOOL_SETTER(setter, member, key) \
    void Options::setter(bool value)            \
    {                                           \
        if (member == value)                    \
            return;                             \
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
    if (m_favorites.contains(ip))
        return;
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
