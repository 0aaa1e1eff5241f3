#include "sortmodel.h"

#include "configs/ovpnconfigs.h"
#include "serversmodel.h"
#include "settings/options.h"

SortModel::SortModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

SortModel::~SortModel() = default;

void SortModel::setConfigs(OVPNConfigs *value)
{
    m_configs = value;
    invalidateFilter();
}

bool SortModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_configs)
        return true;
    const auto *model = qobject_cast<const ServersModel *>(sourceModel());
    if (!model)
        return true;
    const ServerInfo *s = model->serverAt(model->index(sourceRow, 0, sourceParent));
    if (!s)
        return false;

    const Options &o = Options::instance();
    if ((o.topology() & s->topologies) == 0)
        return false;
    if ((o.protocol() & s->protocols) == 0)
        return false;
    if (o.protocol() == PROTO_OPENVPN && (s->protocols & PROTO_OPENVPN)
        && !m_configs->hasConfig(s->hostname, o.openVpnProtocol(), o.topology(), o.openVpnPort()))
        return false;
    if (o.showFavorites() && !o.isFavorite(s->ipaddress))
        return false;
    if (o.region() == QLatin1String(REGION_ALL))
        return true;
    return o.region() == s->region;
}

bool SortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto *model = qobject_cast<const ServersModel *>(sourceModel());
    if (left.column() == ServersModel::LocationColumn && right.column() == ServersModel::LocationColumn) {
        // By character code, not by locale: "Zurich" sorts before "amsterdam".
        if (model)
            return QString::compare(model->locationText(left.row()), model->locationText(right.row()),
                                    Qt::CaseSensitive) < 0;
        return QString::compare(left.data(Qt::DisplayRole).toString(), right.data(Qt::DisplayRole).toString(),
                                Qt::CaseSensitive) < 0;
    }
    if (left.column() == ServersModel::PingColumn && right.column() == ServersModel::PingColumn) {
        // Signed: an unmeasured -1 comes before every time in ascending order.
        if (model)
            return model->pingAt(left.row()) < model->pingAt(right.row());
        return left.data(ServersModel::PingRole).toInt() < right.data(ServersModel::PingRole).toInt();
    }
    return false;
}
