#pragma once
#include "codes.h"
#include "credentialcipher.h"
#include "credentialstore.h"
#include "selectedserver.h"

#include <QMap>
#include <QObject>

class QSettings;
#include <QString>
#include <memory>

// Every user setting, held in memory. Loaded once on first use; each change
// is also written at once so that a crash loses nothing, and at normal exit
// every key the file does not hold yet is written. A value that did not
// change is never written, so the file is only rewritten for a real change.
class Options : public QObject
{
    Q_OBJECT
public:
    static Options &instance();

    // For tests and tools: an object over the same store, with the given
    // credential store (nullptr: the enciphered "password" key only).
    explicit Options(std::unique_ptr<CredentialStore> store, QObject *parent = nullptr);
    ~Options() override;

    QString username() const { return m_username; }
    void setUsername(const QString &value);
    QString password() const { return m_password; }
    void setPassword(const QString &value);
    int protocol() const { return m_protocol; }
    void setProtocol(int value);
    int openVpnProtocol() const { return m_openVpnProtocol; }
    void setOpenVpnProtocol(int value);
    int openVpnPort() const { return m_openVpnPort; }
    void setOpenVpnPort(int value);
    int topology() const { return m_topology; }
    void setTopology(int value);

    bool showFavorites() const { return m_showFavorites; }
    void setShowFavorites(bool value);
    QString region() const { return m_region; }
    void setRegion(const QString &value);
    // A modifiable reference, as callers clear the hostname in place; call
    // saveSelectedServer() after such a change to write it at once.
    SelectedServer &selectedServer() { return m_selectedServer; }
    void setSelectedServer(const SelectedServer &value);
    void saveSelectedServer();

    bool killSwitch() const { return m_killSwitch; }
    void setKillSwitch(bool value);
    bool dnsLeaks() const { return m_dnsLeaks; }
    void setDnsLeaks(bool value);
    bool webRTC() const { return m_webRTC; }
    void setWebRTC(bool value);
    bool disableIPv6() const { return m_disableIPv6; }
    void setDisableIPv6(bool value);
    bool connectOnStart() const { return m_connectOnStart; }
    void setConnectOnStart(bool value);
    bool autorun() const { return m_autorun; }
    void setAutorun(bool value);
    bool autoReconnect() const { return m_autoReconnect; }
    void setAutoReconnect(bool value);
    bool checkUpdate() const { return m_checkUpdate; }
    void setCheckUpdate(bool value);
    bool minimizeToTray() const { return m_minimizeToTray; }
    void setMinimizeToTray(bool value);

    bool isFavorite(const QString &ip) const { return m_favorites.contains(ip); }
    void addFavorite(const QString &ip);
    int removeFavorite(const QString &ip);
    QStringList favoriteList() const { return m_favorites.keys(); }
    // The favourites as a set (every value true), shared rather than copied.
    QMap<QString, bool> favorites() const { return m_favorites; }

    // The exit save, now: writes each key whose value the file does not hold.
    void save();

    // A credential store answered: the password lives there, not in the
    // settings file. False means it is kept enciphered in that file (or the
    // store has not answered yet).
    bool passwordInCredentialStore() const { return m_storeAnswers; }
    // The credential store's first answer is still to come: password() may
    // be empty only because of that. credentialStoreAnswered() follows.
    bool credentialStorePending() const { return m_storePending; }

signals:
    void optionsChanged();
    // The credential store's first answer (or its time-out) has arrived:
    // password() and passwordInCredentialStore() now hold.
    void credentialStoreAnswered();

private:
    void load();
    void writeValue(const char *key, const QVariant &value);
    // The file holds the enciphered password: only its owner may read it
    // (anyone who can read it and run the program can decipher it).
    void keepPrivate(const QSettings &store, bool holdsPassword = false) const;
    bool passwordKeptInFile() const;
    QString storedPasswordText();
    QString enciphered();
    void writePassword();
    // The first answer, whatever it was: what the user set meanwhile goes
    // where the password lives now.
    void storeAnswered();
    // Wraps an answer so that it is dropped once this object is gone.
    CredentialStore::Answer whileAlive(CredentialStore::Answer answer);

    QString m_username;
    QString m_password;
    int m_protocol = PROTO_OPENVPN;
    int m_openVpnProtocol = TRANSPORT_UDP;
    int m_openVpnPort = OPENVPN_PORT_AUTOMATIC;
    int m_topology = TOPO_SHARED;
    bool m_showFavorites = false;
    QString m_region;
    bool m_killSwitch = false;
    bool m_dnsLeaks = true;
    bool m_webRTC = false;
    bool m_disableIPv6 = true;
    bool m_connectOnStart = false;
    bool m_autorun = false;
    bool m_autoReconnect = true;
    bool m_checkUpdate = true;
    bool m_minimizeToTray = false;
    CredentialCipher cipher;
    QMap<QString, bool> m_favorites;
    SelectedServer m_selectedServer;

    std::unique_ptr<CredentialStore> m_store;
    bool m_storeAnswers = false;
    bool m_storePending = false;
    bool m_passwordSetWhilePending = false;
    QString m_passwordInStore;     // what the credential store has confirmed holding
    QString m_organization;        // captured at load: the exit save runs after QApplication is gone
    QString m_application;
};
