#pragma once
#include "serverinfo.h"

#include <QAbstractListModel>
#include <QHash>
#include <QVector>

class PingEngine;
class PingWrapper;

// The server table: one row per server, columns Location and Ping, with the
// last measured round trip of each server.
class ServersModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles {
        CountryCodeRole = Qt::UserRole + 1,   // 257
        FavoriteRole,                         // 258
        PingRole,                             // 259
    };
    enum Columns { LocationColumn = 0, PingColumn = 1 };

    explicit ServersModel(QObject *parent = nullptr);
    // For tests and tools: the wrappers use this engine instead of the shared one.
    ServersModel(PingEngine *engine, QObject *parent);
    ~ServersModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The records are not owned; they outlive the model.
    void setServers(const QVector<ServerInfo *> &servers);
    // Starts an echo for every server whose echo is not pending; values
    // stay until new results arrive.
    void refreshPing();
    // Makes the servers' ping wrappers, which refreshPing() does too when
    // they are not there yet: a caller can have it done in a turn of the
    // event loop of its own.
    void preparePing();
    void toggleFavorite(const QModelIndex &sourceIndex);
    QModelIndex indexOfHostname(const QString &hostname) const;
    ServerInfo *serverAt(const QModelIndex &sourceIndex) const;
    // The display text of column 0 and the PingRole value of a valid row,
    // without the variants (the proxy's sort reads them very often).
    const QString &locationText(int row) const { return locationTexts.at(row); }
    int pingAt(int row) const { return pings.at(row); }
    // Every server, fastest first, unmeasured ones last; equal times in
    // the order of pingOrder (pingorder.h).
    void serversByPing(QVector<ServerInfo *> &out) const;

public slots:
    void onPingFinished(bool bSuccess, int timems, QString host);

private:
    void clearPingers();

    QVector<ServerInfo *> servers;
    QVector<QString> locationTexts;     // "location, CC" per row: records never change, sorting reads these often
    QHash<QString, int> rowOfAddress;   // two servers on one address: the later row
    QVector<int> pings;                 // ms; -1 not measured or failed
    QVector<PingWrapper *> pingers;
    PingEngine *engine = nullptr;       // null: the shared engine
};
