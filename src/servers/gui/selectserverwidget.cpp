#include "servers/gui/selectserverwidget.h"
#include "servers/gui/customitemdelegate.h"
#include "servers/serversmodel.h"
#include "servers/sortmodel.h"
#include "settings/options.h"
#include "ui_selectserverwidget.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStringList>

SelectServerWidget::SelectServerWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SelectServerWidget)
{
    ui->setupUi(this);
    model = new ServersModel(this);
    sortModel = new SortModel(this);
    sortModel->setSourceModel(model);
    ui->tableView->setModel(sortModel);
    delegate = new CustomItemDelegate();

    ui->tableView->horizontalHeader()->resizeSection(0, 200);
    ui->tableView->horizontalHeader()->setStretchLastSection(true);
    ui->tableView->setItemDelegate(delegate);
    ui->tableView->viewport()->installEventFilter(this);
    ui->tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->tableView->verticalHeader()->setDefaultSectionSize(49);

    connect(ui->tableView, &QTableView::doubleClicked, this, &SelectServerWidget::onDoubleClicked);
    connect(&Options::instance(), &Options::optionsChanged, sortModel, &SortModel::invalidate);
    connect(ui->cbFavorites, &QCheckBox::stateChanged, this, &SelectServerWidget::onFavoritesChanged);
    connect(ui->comboRegions, &QComboBox::currentTextChanged, this, &SelectServerWidget::onRegionChanged);
    connect(ui->tbRefresh, &QToolButton::clicked, this, &SelectServerWidget::onRefreshPing);

    ui->lblLocation->installEventFilter(this);
    ui->lblPing->installEventFilter(this);
    ui->lblLocation->setText(sortLabelText(tr("Location"), 0));
    ui->lblPing->setText(sortLabelText(tr("Ping"), -1));
    sortState = LocationAscending;
    sortModel->sort(0, Qt::AscendingOrder);
}

SelectServerWidget::~SelectServerWidget()
{
    ui->tableView->setItemDelegate(nullptr);
    ui->tableView->setModel(nullptr);
    delete delegate;
    delete sortModel;
    delete model;
    delete ui;
}

QString SelectServerWidget::sortLabelText(const QString &word, int order)
{
    const char *icon = order == 0 ? "sortAZ" : order == 1 ? "sortZA" : "sortEmpty";
    return QStringLiteral("<html><head/><body><p><img src=\":/Images/%1.png\"/> %2</p></body></html>")
        .arg(QLatin1String(icon), word);
}

void SelectServerWidget::setServers(const QVector<ServerInfo *> &list)
{
    model->setServers(list);
}

void SelectServerWidget::setConfigs(OVPNConfigs *configs)
{
    sortModel->setConfigs(configs);
}

int SelectServerWidget::visibleServerCount() const
{
    return sortModel->rowCount();
}

int SelectServerWidget::unfilteredServerCount()
{
    Options &options = Options::instance();
    const bool favorites = options.showFavorites();
    const QString region = options.region();
    options.setShowFavorites(false);
    options.setRegion(QString::fromLatin1(REGION_ALL));
    sortModel->invalidate();
    const int count = sortModel->rowCount();
    options.setShowFavorites(favorites);
    options.setRegion(region);
    sortModel->invalidate();
    return count;
}

void SelectServerWidget::resetFilters()
{
    const bool favBlocked = ui->cbFavorites->blockSignals(true);
    const bool comboBlocked = ui->comboRegions->blockSignals(true);
    ui->cbFavorites->setChecked(false);
    ui->comboRegions->setCurrentIndex(0);
    ui->cbFavorites->blockSignals(favBlocked);
    ui->comboRegions->blockSignals(comboBlocked);
    Options::instance().setShowFavorites(false);
    Options::instance().setRegion(QString::fromLatin1(REGION_ALL));
    sortModel->invalidate();
}

void SelectServerWidget::fillRegions()
{
    Options &options = Options::instance();
    const bool favorites = options.showFavorites();
    const QString region = options.region();
    options.setShowFavorites(false);
    options.setRegion(QString::fromLatin1(REGION_ALL));
    sortModel->invalidate();

    QStringList regions{QString::fromLatin1(REGION_ALL)};
    for (int row = 0; row < sortModel->rowCount(); ++row) {
        const ServerInfo *server = model->serverAt(sortModel->mapToSource(sortModel->index(row, 0)));
        if (server && !regions.contains(server->region))
            regions.append(server->region);
    }

    const bool blocked = ui->comboRegions->blockSignals(true);
    ui->comboRegions->clear();
    ui->comboRegions->addItems(regions);
    const int current = regions.indexOf(region);
    ui->comboRegions->setCurrentIndex(current < 0 ? 0 : current);

    options.setShowFavorites(favorites);
    options.setRegion(region);
    sortModel->invalidate();
    ui->comboRegions->blockSignals(blocked);
    ui->cbFavorites->setChecked(options.showFavorites());
}

void SelectServerWidget::selectSavedServer()
{
    const QString hostname = Options::instance().selectedServer().hostname;
    if (hostname.isEmpty())
        return;
    const QModelIndex source = model->indexOfHostname(hostname);
    const QModelIndex proxy = sortModel->mapFromSource(source);
    if (source.isValid() && proxy.isValid())
        ui->tableView->selectRow(proxy.row());
}

void SelectServerWidget::serversByPing(QVector<ServerInfo *> &out) const
{
    model->serversByPing(out);
}

void SelectServerWidget::onDoubleClicked(QModelIndex index)
{
    const ServerInfo *server = model->serverAt(sortModel->mapToSource(index));
    if (!server)
        return;
    SelectedServer selected;
    selected.hostname = server->hostname;
    selected.port = -1;
    emit serverSelected(selected);
}

void SelectServerWidget::onFavoritesChanged(int)
{
    Options::instance().setShowFavorites(ui->cbFavorites->isChecked());
    sortModel->invalidate();
}

void SelectServerWidget::onRegionChanged(QString text)
{
    Options::instance().setRegion(text);
    sortModel->invalidate();
}

void SelectServerWidget::onRefreshPing()
{
    sortModel->invalidate();
    model->refreshPing();
}

bool SelectServerWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return QWidget::eventFilter(watched, event);

    if (watched == ui->tableView->viewport()) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
        const QModelIndex index = ui->tableView->indexAt(pos);
        if (index.isValid() && index.column() == 1) {
            const QRect cell = ui->tableView->visualRect(index);
            const int h = ui->tableView->rowHeight(index.row());
            if (CustomItemDelegate::starRect(h).contains(pos - cell.topLeft())) {
                model->toggleFavorite(sortModel->mapToSource(index));
                return true;
            }
        }
    } else if (watched == ui->lblLocation || watched == ui->lblPing) {
        // A press on a column sorts it ascending only when it is sorted
        // descending now; any other state (including the other column) gives
        // descending first.
        const bool byPing = watched == ui->lblPing;
        const int descending = byPing ? PingDescending : LocationDescending;
        const bool ascending = sortState == descending;
        sortModel->sort(byPing ? 1 : 0, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        sortState = ascending ? descending - 1 : descending;
        QLabel *pressed = byPing ? ui->lblPing : ui->lblLocation;
        QLabel *other = byPing ? ui->lblLocation : ui->lblPing;
        pressed->setText(sortLabelText(byPing ? tr("Ping") : tr("Location"), ascending ? 0 : 1));
        other->setText(sortLabelText(byPing ? tr("Location") : tr("Ping"), -1));
    }
    return QWidget::eventFilter(watched, event);
}
