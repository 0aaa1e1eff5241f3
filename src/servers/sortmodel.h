#pragma once
#include <QSortFilterProxyModel>

class OVPNConfigs;

// Between ServersModel and the server table: hides the servers that cannot
// carry the configured connection, optionally shows only favourites or one
// region, and orders by location text or ping. The settings are read each
// time a row is tested.
class SortModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit SortModel(QObject *parent = nullptr);
    ~SortModel() override;

    // Until set, every server is listed unfiltered. Not owned.
    void setConfigs(OVPNConfigs *value);
    OVPNConfigs *configs() const { return m_configs; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    OVPNConfigs *m_configs = nullptr;
};
