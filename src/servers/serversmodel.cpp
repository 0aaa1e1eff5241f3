/*
 * Keeps the server pointers in row order, with parallel lists of ping times and location texts,
 * and answers the views from them. setServers() rebuilds these lists and drops the old wrappers;
 * refreshPing() makes new wrappers if there are none and starts the idle ones. A result comes back
 * through onPingFinished() identified only by its address, which rowOfAddress turns into the row
 * to update and announce. One row number indexes all the lists, so they must be refilled together.
 */
#include "serversmodel.h"

#include "pingorder.h"
#include "pingwrapper.h"
#include "settings/options.h"

ServersModel::ServersModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

ServersModel::ServersModel(PingEngine *pingEngine, QObject *parent)
    : QAbstractListModel(parent)
    , engine(pingEngine)
{
}

ServersModel::~ServersModel()
{
    clearPingers();
}

// The wrappers are also children of the model; deleting one takes it off the parent's list, so it
// is not deleted a second time.
void ServersModel::clearPingers()
{
    // A wrapper drops its pending echo when it goes; no result follows.
    qDeleteAll(pingers);
    pingers.clear();
}

int ServersModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of the table, and rows have no children.
    return parent.isValid() ? 0 : servers.size();
}

int ServersModel::columnCount(const QModelIndex &) const
{
    return 2;
}

QVariant ServersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= servers.size()
        || index.column() < 0)
        return QVariant();
    const ServerInfo *s = servers.at(index.row());
    const int ping = index.row() < pings.size() ? pings.at(index.row()) : -1;
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == LocationColumn)
            return locationTexts.at(index.row());
        if (index.column() == PingColumn)
            //: A ping time; %1 is the number of milliseconds
            return ping == -1 ? QString() : tr("%1 ms").arg(ping);
        return QVariant();
    case CountryCodeRole:
        return index.column() == LocationColumn ? QVariant(s->countryCode) : QVariant();
    case FavoriteRole:
        // Asked of the settings on each call, so the model has no copy of the favourites to keep
        // in step.
        return Options::instance().isFavorite(s->ipaddress);
    case PingRole:
        return ping;
    default:
        return QVariant();
    }
}

QVariant ServersModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (section == LocationColumn)
        return tr("Location");
    if (section == PingColumn)
        return tr("Ping");
    return QVariant();
}

void ServersModel::setServers(const QVector<ServerInfo *> &list)
{
    // The old wrappers have to go, because preparePing() makes none for the new list while any are
    // left.
    clearPingers();
    // The program fills the model once; a refill is a reset, not an insertion.
    const bool refill = !servers.isEmpty();
    // The begin call must come before the lists change and the matching end call after. Row ranges
    // are inclusive, so three servers are announced as rows 0 to 2; an empty list put into an
    // empty model announces nothing.
    if (refill)
        beginResetModel();
    else if (!list.isEmpty())
        beginInsertRows(QModelIndex(), 0, list.size() - 1);

    servers = list;
    pings.clear();
    rowOfAddress.clear();
    locationTexts.clear();
    pings.fill(-1, list.size());
    locationTexts.reserve(list.size());
    rowOfAddress.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) {
        locationTexts.append(list.at(i)->location + QStringLiteral(", ") + list.at(i)->countryCode);
        // A later row replaces an earlier one with the same address: if rows 2 and 5 share one,
        // both their results go to row 5 and row 2 stays at -1.
        rowOfAddress.insert(list.at(i)->ipaddress, i);
    }

    if (refill)
        endResetModel();
    else if (!list.isEmpty())
        endInsertRows();
}

void ServersModel::preparePing()
{
    // The wrappers come after the list, not with it: filling the table stays
    // one short step on the GUI thread.
    if (!pingers.isEmpty() || servers.isEmpty())
        return;
    pingers.reserve(servers.size());
    for (const ServerInfo *server : qAsConst(servers)) {
        auto *pinger = engine ? new PingWrapper(server->ipaddress, engine, this) : new PingWrapper(server->ipaddress, this);
        connect(pinger, &PingWrapper::pingFinished, this, &ServersModel::onPingFinished);
        pingers.append(pinger);
    }
}

void ServersModel::refreshPing()
{
    preparePing();
    for (PingWrapper *p : qAsConst(pingers)) {
        if (!p->isRunning())
            p->start(QThread::LowPriority);
    }
}

void ServersModel::onPingFinished(bool bSuccess, int timems, QString host)
{
    // This is a public slot, so an address outside the current list can arrive; it is ignored.
    const auto it = rowOfAddress.constFind(host);
    if (it == rowOfAddress.constEnd())
        return;
    const int row = it.value();
    // A failed echo also wipes the time measured before it.
    pings[row] = bSuccess ? timems : -1;
    const QModelIndex cell = index(row, PingColumn);
    emit dataChanged(cell, cell);
}

void ServersModel::toggleFavorite(const QModelIndex &sourceIndex)
{
    ServerInfo *s = serverAt(sourceIndex);
    if (!s)
        return;
    Options &options = Options::instance();
    if (options.isFavorite(s->ipaddress))
        options.removeFavorite(s->ipaddress);
    else
        options.addFavorite(s->ipaddress);
    const QModelIndex cell = index(sourceIndex.row(), PingColumn);
    emit dataChanged(cell, cell);
}

// The first match wins; an unknown name gives an invalid index.
QModelIndex ServersModel::indexOfHostname(const QString &hostname) const
{
    for (int i = 0; i < servers.size(); ++i) {
        if (servers.at(i)->hostname == hostname)
            return index(i, LocationColumn);
    }
    return QModelIndex();
}

// Gives null for an index of another model, so an index of the proxy has to be mapped to the
// source first.
ServerInfo *ServersModel::serverAt(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != this || sourceIndex.row() < 0
        || sourceIndex.row() >= servers.size())
        return nullptr;
    return servers.at(sourceIndex.row());
}

void ServersModel::serversByPing(QVector<ServerInfo *> &out) const
{
    out.clear();
    const int n = servers.size();
    if (n == 0 || pings.size() != n)
        return;
    out.reserve(n);
    // pingOrder() returns row numbers, not times: pings of 30, -1 and 10 give the rows 2, 0, 1.
    for (int row : pingOrder(pings))
        out.append(servers.at(row));
}
