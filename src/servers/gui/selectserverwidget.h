#pragma once
#include "servers/serverinfo.h"
#include "settings/selectedserver.h"

#include <QModelIndex>
#include <QVector>
#include <QWidget>

namespace Ui {
class SelectServerWidget;
}
class ServersModel;
class SortModel;
class CustomItemDelegate;
class OVPNConfigs;
class QToolButton;

// The server page: region and favourites filters, two sort labels, a
// refresh button and the server table. A double click picks a server; a
// click on a row's star toggles the favourite.
class SelectServerWidget : public QWidget
{
    Q_OBJECT
public:
    enum SortState { LocationAscending = 0, LocationDescending = 1, PingAscending = 2, PingDescending = 3 };

    explicit SelectServerWidget(QWidget *parent = nullptr);
    ~SelectServerWidget() override;

    void setServers(const QVector<ServerInfo *> &list);
    void setConfigs(OVPNConfigs *configs);
    int visibleServerCount() const;
    // The rows with the favourites and region filters off; the settings stay as they are.
    int unfilteredServerCount() const;
    void resetFilters();
    void fillRegions();
    void selectSavedServer();
    void serversByPing(QVector<ServerInfo *> &out) const;

    int currentSortState() const { return sortState; }
    ServersModel *serversModel() const { return model; }
    SortModel *proxyModel() const { return sortModel; }
    Ui::SelectServerWidget *form() const { return ui; }

    static QString sortLabelText(const QString &word, int order); // order: 0 asc, 1 desc, -1 none

signals:
    void serverSelected(SelectedServer selectedServer);
    // Escape or the Back button: back to the connect panel.
    void closeRequested();

public slots:
    void onDoubleClicked(QModelIndex index);
    void onFavoritesChanged(int state);
    void onRegionChanged(QString text);
    void onRefreshPing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void sortBy(bool byPing);

    Ui::SelectServerWidget *ui;
    QToolButton *backButton = nullptr;
    ServersModel *model;
    SortModel *sortModel;
    CustomItemDelegate *delegate;
    int sortState = LocationAscending;
};
