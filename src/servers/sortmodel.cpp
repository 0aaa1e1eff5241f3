/*
 * Filters and sorts the server table for display. The proxy's filter builds a ServerChoice from
 * the current settings and puts each row to it; listedCount() and listedRows() apply the same test
 * to a choice the caller supplies, leaving the proxy's own mapping alone. With a ServersModel as
 * source, the proxy and listedRows() both compare through rowLessThan(), so their orders agree.
 */
#include "sortmodel.h"

#include "serverchoice.h"
#include "serversmodel.h"
#include "settings/options.h"

#include <algorithm>

SortModel::SortModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

SortModel::~SortModel() = default;

void SortModel::setConfigs(OVPNConfigs *value)
{
    m_configs = value;
    // lists() accepts each row while this pointer is null, so setting it can change which rows
    // pass.
    invalidateFilter();
}

ServerChoice SortModel::currentChoice() const
{
    return ServerChoice::fromOptions(Options::instance(), m_configs);
}

const ServersModel *SortModel::servers() const
{
    // Null when there is no source model or it is of another class.
    return qobject_cast<const ServersModel *>(sourceModel());
}

bool SortModel::lists(const ServerChoice &choice, int sourceRow) const
{
    // Until the configuration files are there, nothing can be judged.
    if (!m_configs)
        return true;
    const ServersModel *model = servers();
    if (!model)
        return true;
    const ServerInfo *s = model->serverAt(model->index(sourceRow, 0));
    return s && choice.fits(*s);
}

bool SortModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return lists(currentChoice(), sourceRow);
}

int SortModel::listedCount(const ServerChoice &choice) const
{
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    int count = 0;
    for (int row = 0; row < rows; ++row)
        count += lists(choice, row) ? 1 : 0;
    return count;
}

QVector<int> SortModel::listedRows(const ServerChoice &choice) const
{
    QVector<int> rows;
    const int n = sourceModel() ? sourceModel()->rowCount() : 0;
    for (int row = 0; row < n; ++row) {
        if (lists(choice, row))
            rows.append(row);
    }
    // As the proxy sorts after a refilter: a stable sort of the rows in
    // source order, descending by the reversed comparison.
    const int column = sortColumn();
    // The sort column is -1 while the proxy is unsorted; the rows then stay in source order.
    if (column >= 0 && servers()) {
        // Descending swaps the arguments instead of reversing the result, so ties keep source
        // order both ways: times 20, 10, 20 give the rows 0, 2, 1.
        if (sortOrder() == Qt::AscendingOrder)
            std::stable_sort(rows.begin(), rows.end(), [&](int l, int r) { return rowLessThan(l, r, column); });
        else
            std::stable_sort(rows.begin(), rows.end(), [&](int l, int r) { return rowLessThan(r, l, column); });
    }
    return rows;
}

// Takes source rows and needs a ServersModel as source; the callers test for that, as it is not
// tested here.
bool SortModel::rowLessThan(int left, int right, int column) const
{
    const ServersModel *model = servers();
    if (column == ServersModel::LocationColumn) {
        // By character code, not by locale: "Zurich" sorts before "amsterdam".
        return QString::compare(model->locationText(left), model->locationText(right), Qt::CaseSensitive) < 0;
    }
    if (column == ServersModel::PingColumn) {
        // Signed: an unmeasured -1 comes before every time in ascending order.
        return model->pingAt(left) < model->pingAt(right);
    }
    return false;
}

bool SortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (left.column() != right.column())
        return false;
    // The proxy passes indexes of the source model, so their rows can be used directly.
    if (servers())
        return rowLessThan(left.row(), right.row(), left.column());
    // With another source model the same comparisons go through data(); a missing ping value reads
    // as 0.
    if (left.column() == ServersModel::LocationColumn)
        return QString::compare(left.data(Qt::DisplayRole).toString(), right.data(Qt::DisplayRole).toString(),
                                Qt::CaseSensitive) < 0;
    if (left.column() == ServersModel::PingColumn)
        return left.data(ServersModel::PingRole).toInt() < right.data(ServersModel::PingRole).toInt();
    return false;
}
