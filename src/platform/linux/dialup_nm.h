#pragma once
// The dial-up layer on NetworkManager. Its installed VPN plugins (pptp, l2tp,
// sstp) are the devices, the phone-book entry is an NM connection profile of
// the entry's name, kept in NM's memory only so the secrets never reach a
// disk; dialling activates it and NM's VPN states are reported as the steps
// of a dial.
#include "platform/dialup.h"

#include <QDBusConnection>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QDBusMessage;

namespace platform {

class NmDialUp : public QObject, public DialUp
{
    Q_OBJECT
public:
    // pluginDirs: where NM keeps the .name files of its VPN plugins.
    NmDialUp(const QDBusConnection &bus, const QStringList &pluginDirs, QObject *parent = nullptr);
    ~NmDialUp() override;

    static QStringList defaultPluginDirs();

    quint32 enumDevices(QVector<DialDevice> *devices) override;
    quint32 setEntryProperties(const QString &phoneBook, const QString &entryName,
                               const DialEntry &entry) override;
    quint32 setPreSharedKey(const QString &phoneBook, const QString &entryName,
                            const QString &key) override;
    quint32 setEntryDialParams(const QString &phoneBook, const DialParams &params,
                               bool removePassword) override;
    quint32 dial(const QString &phoneBook, const DialParams &params, DialFunc notifier,
                 DialHandle *handle) override;
    quint32 connectStatus(DialHandle handle, quint32 *state, quint32 *error) override;
    quint32 linkStatistics(DialHandle handle, quint32 subEntry, LinkStatistics *stats) override;
    quint32 hangUp(DialHandle handle) override;
    QString errorString(quint32 code) override;

    // NM's VPN state and reason as a dial step: the step it stands for and
    // the error it ends with (0 while all goes well).
    static quint32 stepForVpnState(quint32 vpnState);
    static quint32 errorForReason(quint32 reason);

private slots:
    void onVpnStateChanged(const QDBusMessage &message);
    void onActiveStateChanged(const QDBusMessage &message);

private:
    struct Plugin
    {
        QString name;
        QString service;
    };
    struct Entry
    {
        QString name;
        QString service;
        QString uuid;
        QString path; // the profile's object path in NM
        QVariantMap connection, vpn, ipv4;
        QMap<QString, QString> data, secrets;
    };

    QVector<Plugin> readPlugins() const;
    quint32 writeEntry(quint32 failureCode);
    QString findProfile(const QString &name, QString *uuid);
    void report(const QString &activePath, quint32 vpnState, quint32 reason);

    QDBusConnection m_bus;
    QStringList m_pluginDirs;
    Entry m_entry;
    bool m_haveEntry = false;

    QHash<DialHandle, QString> m_links; // handle -> active connection path
    DialHandle m_nextHandle = 1;

    // The dial whose steps are reported.
    DialFunc m_notifier = nullptr;
    DialHandle m_dialling = 0;
    quint32 m_lastStep = dialup::StateOpenPort;
};

} // namespace platform
