#pragma once
#include <QSortFilterProxyModel>
#include <QVector>

class OVPNConfigs;
class ServersModel;
struct ServerChoice;

// Between ServersModel and the server table: hides the servers that do not
// fit the settings' ServerChoice (serverchoice.h) and orders by location
// text or ping. The settings are read each time a row is tested.
class SortModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit SortModel(QObject *parent = nullptr);
    ~SortModel() override;

    // Until set, every server is listed unfiltered. Not owned.
    void setConfigs(OVPNConfigs *value);
    OVPNConfigs *configs() const { return m_configs; }

    // The choice the table follows, as the settings hold it now.
    ServerChoice currentChoice() const;
    // What the table would list for another choice, without changing what
    // it lists: the number of rows, and the source rows in the table's
    // current order.
    int listedCount(const ServerChoice &choice) const;
    QVector<int> listedRows(const ServerChoice &choice) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    const ServersModel *servers() const;
    bool lists(const ServerChoice &choice, int sourceRow) const;
    bool rowLessThan(int left, int right, int column) const;

    OVPNConfigs *m_configs = nullptr;
};
