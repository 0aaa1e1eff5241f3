/*
 * Runs the server page: ServersModel holds the rows, SortModel filters and orders them,
 * CustomItemDelegate paints them. The filter controls write their state to Options and invalidate
 * the sort model, which is also invalidated when Options reports a change. Indexes from the table
 * belong to the sort model and are mapped to the source before the server model is asked. Keys and
 * clicks on the table and the sort labels come in through eventFilter(), and a pick leaves as
 * serverSelected(). fillRegions() and selectSavedServer() read the rows, so setServers() has to
 * come before them.
 */
#include "servers/gui/selectserverwidget.h"
#include "display/gui/enterpress.h"
#include "servers/gui/customitemdelegate.h"
#include "servers/serverchoice.h"
#include "servers/serversmodel.h"
#include "servers/sortmodel.h"
#include "settings/codes.h"
#include "settings/options.h"
#include "ui_selectserverwidget.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QToolButton>

SelectServerWidget::SelectServerWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SelectServerWidget)
{
    ui->setupUi(this);
    model = new ServersModel(this);
    sortModel = new SortModel(this);
    sortModel->setSourceModel(model);
    ui->tableView->setModel(sortModel);
    // Created without a parent, and the view does not take ownership of a delegate, so the
    // destructor deletes it.
    delegate = new CustomItemDelegate();

    ui->tableView->horizontalHeader()->resizeSection(0, 200);
    ui->tableView->horizontalHeader()->setStretchLastSection(true);
    ui->tableView->setItemDelegate(delegate);
    // Mouse presses on cells are delivered to the viewport, while key presses go to the table
    // itself. That is why both carry this filter and eventFilter() tells them apart.
    ui->tableView->viewport()->installEventFilter(this);
    ui->tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->tableView->verticalHeader()->setDefaultSectionSize(49);

    connect(ui->tableView, &QTableView::doubleClicked, this, &SelectServerWidget::onDoubleClicked);
    connect(&Options::instance(), &Options::optionsChanged, sortModel, &SortModel::invalidate);
    connect(ui->cbFavorites, &QCheckBox::stateChanged, this, &SelectServerWidget::onFavoritesChanged);
    // Items carry the region as data: the first one shows "All" translated.
    connect(ui->comboRegions, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { onRegionChanged(ui->comboRegions->currentData().toString()); });
    connect(ui->tbRefresh, &QToolButton::clicked, this, &SelectServerWidget::onRefreshPing);

    ui->lblLocation->installEventFilter(this);
    ui->lblPing->installEventFilter(this);
    // Keyboard: Tab leaves the table instead of walking its cells; Enter or
    // Space picks the current server, "*" toggles its star; the sort labels
    // take focus and sort on Enter or Space; Escape (or Back) goes back.
    ui->tableView->setTabKeyNavigation(false);
    ui->tableView->installEventFilter(this);
    for (QLabel *sortLabel : {ui->lblLocation, ui->lblPing})
        sortLabel->setFocusPolicy(Qt::StrongFocus);
    ui->lblLocation->setAccessibleName(tr("Sort by location"));
    ui->lblPing->setAccessibleName(tr("Sort by ping"));
    ui->tableView->setAccessibleName(tr("Servers"));
    ui->tableView->setAccessibleDescription(
        tr("Enter or Space chooses the server, * marks it as a favorite"));
    ui->tbRefresh->setAccessibleName(tr("Refresh ping"));
    ui->tbRefresh->setToolTip(tr("Refresh ping"));

    // A child of the title label and in no layout, so resizeEvent() has to place it.
    backButton = new QToolButton(ui->label);
    backButton->setObjectName(QStringLiteral("tbBack"));
    backButton->setText(tr("Back"));
    backButton->setToolTip(tr("Back to the connect panel (Esc)"));
    backButton->setCursor(Qt::PointingHandCursor);
    backButton->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; font: 14px \"Open Sans\"; border: 1px solid transparent;"
        " border-radius: 3px; background: transparent; padding: 1px 8px; }"
        "QToolButton:hover { background-color: rgba(255, 255, 255, 30); }"
        "QToolButton:focus { border: 1px solid white; }"));
    connect(backButton, &QToolButton::clicked, this, &SelectServerWidget::closeRequested);
    for (QToolButton *button : {backButton, ui->tbRefresh})
        display::pressOnEnter(button);
    // Top to bottom: Back, the filters, the sort labels and refresh, the table.
    setTabOrder(backButton, ui->comboRegions);
    setTabOrder(ui->comboRegions, ui->cbFavorites);
    setTabOrder(ui->cbFavorites, ui->lblLocation);
    setTabOrder(ui->lblLocation, ui->lblPing);
    setTabOrder(ui->lblPing, ui->tbRefresh);
    setTabOrder(ui->tbRefresh, ui->tableView);
    // The two label icons, sortState and the sort model's order describe the same thing and have
    // to agree from the start. With LocationAscending set here, the first press on Location sorts
    // descending.
    ui->lblLocation->setText(sortLabelText(tr("Location"), 0));
    ui->lblPing->setText(sortLabelText(tr("Ping"), -1));
    sortState = LocationAscending;
    sortModel->sort(0, Qt::AscendingOrder);
}

SelectServerWidget::~SelectServerWidget()
{
    // The view lets go of the delegate and the model before they are deleted. ui goes last because
    // the lines above still use it; deleting it frees just the struct of pointers, and the widgets
    // themselves are destroyed as children of this one.
    ui->tableView->setItemDelegate(nullptr);
    ui->tableView->setModel(nullptr);
    delete delegate;
    delete sortModel;
    delete model;
    delete ui;
}

// Any order other than 0 or 1 gives the neutral icon. Both values go into one arg() call, so a
// percent sign in the translated word is not taken for a placeholder.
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

int SelectServerWidget::unfilteredServerCount() const
{
    return sortModel->listedCount(sortModel->currentChoice().anyListed());
}

// With both controls blocked their slots do not run, so the options are written here by hand and
// the sort model is invalidated at the end. blockSignals() returns the earlier state, and
// restoring that keeps a block set by a caller in place. Index 0 is the REGION_ALL entry that
// fillRegions() puts first.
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
    // Every region the current connection settings reach, in the table's
    // order, whatever the region and favourites filters hold.
    const QString region = Options::instance().region();
    QStringList regions{QString::fromLatin1(REGION_ALL)};
    // A region is added where it first appears: rows with regions A, B, A give the entries All, A,
    // B. The row numbers are those of the server model, so they need no mapping.
    for (int row : sortModel->listedRows(sortModel->currentChoice().anyListed())) {
        const ServerInfo *server = model->serverAt(model->index(row, 0));
        if (server && !regions.contains(server->region))
            regions.append(server->region);
    }

    // clear() and the first addItem() both change the current index. Unblocked, they would reach
    // onRegionChanged() and overwrite the saved region with an empty string and then with
    // REGION_ALL.
    const bool blocked = ui->comboRegions->blockSignals(true);
    ui->comboRegions->clear();
    for (const QString &r : regions)
        ui->comboRegions->addItem(r == QLatin1String(REGION_ALL) ? tr("All") : r, r);
    // indexOf() gives -1 for a saved region that no listed server has; the combo then shows its
    // first entry.
    const int current = regions.indexOf(region);
    ui->comboRegions->setCurrentIndex(current < 0 ? 0 : current);
    ui->comboRegions->blockSignals(blocked);
    const bool favBlocked = ui->cbFavorites->blockSignals(true);
    ui->cbFavorites->setChecked(Options::instance().showFavorites());
    ui->cbFavorites->blockSignals(favBlocked);
    sortModel->invalidate();
}

void SelectServerWidget::selectSavedServer()
{
    const QString hostname = Options::instance().selectedServer().hostname;
    if (hostname.isEmpty())
        return;
    // The source index is invalid when the host is not in the list, the proxy index when the
    // filters hide its row. In both cases the table's selection stays as it was.
    const QModelIndex source = model->indexOfHostname(hostname);
    const QModelIndex proxy = sortModel->mapFromSource(source);
    if (source.isValid() && proxy.isValid())
        ui->tableView->selectRow(proxy.row());
}

void SelectServerWidget::serversByPing(QVector<ServerInfo *> &out) const
{
    model->serversByPing(out);
}

// Takes an index of the sort model, as the table hands out. eventFilter() calls it too, so Enter
// and Space pick a server the same way as a double click.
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

void SelectServerWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize hint = backButton->sizeHint();
    const QRect bar = ui->label->rect();
    // Right-aligned with a margin and centred vertically, in the label's own coordinates. For a
    // bar of 400 by 40 and a hint of 60 by 24, right() is 399, so x = 399 - 8 - 60 = 331 and y =
    // (40 - 24) / 2 = 8.
    backButton->setGeometry(bar.right() - 8 - hint.width(), (bar.height() - hint.height()) / 2,
                            hint.width(), hint.height());
}

void SelectServerWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Opened to pick a server: the keyboard starts on the list.
    ui->tableView->setFocus(Qt::OtherFocusReason);
}

void SelectServerWidget::keyPressEvent(QKeyEvent *event)
{
    // Key events that the focused child ignores travel up to here. Returning without the base call
    // leaves the event accepted, so Escape goes no further up.
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

static bool isActivationKey(const QKeyEvent *key)
{
    // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter.
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
}

// Returning true swallows the event, so a key handled here does not also trigger the table's own
// reaction to it. Anything not handled goes on to the base class and then to the watched widget.
bool SelectServerWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (watched == ui->tableView) {
            const QModelIndex current = ui->tableView->currentIndex();
            if (isActivationKey(key) && current.isValid()) {
                onDoubleClicked(current);
                return true;
            }
            // Compared by the text typed, not by key code, so the star works from the keypad and
            // from whatever key the layout puts it on.
            if (key->text() == QLatin1String("*") && current.isValid()) {
                model->toggleFavorite(sortModel->mapToSource(current));
                return true;
            }
        } else if ((watched == ui->lblLocation || watched == ui->lblPing) && isActivationKey(key)) {
            sortBy(watched == ui->lblPing);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::MouseButtonPress)
        return QWidget::eventFilter(watched, event);

    if (watched == ui->tableView->viewport()) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
        const QModelIndex index = ui->tableView->indexAt(pos);
        if (index.isValid() && index.column() == 1) {
            const QRect cell = ui->tableView->visualRect(index);
            const int h = ui->tableView->rowHeight(index.row());
            // Both pos and cell are in viewport coordinates, and starRect() is relative to the
            // cell. A press at (305, 120) in a cell whose corner is (200, 98) becomes (105, 22),
            // which a 49 pixel row counts as the star. The swallowed press does not change the
            // selection.
            if (CustomItemDelegate::starRect(h).contains(pos - cell.topLeft())) {
                model->toggleFavorite(sortModel->mapToSource(index));
                return true;
            }
        }
    } else if (watched == ui->lblLocation || watched == ui->lblPing) {
        sortBy(watched == ui->lblPing);
    }
    return QWidget::eventFilter(watched, event);
}

void SelectServerWidget::sortBy(bool byPing)
{
    // A press on a column sorts it ascending only when it is sorted
    // descending now; any other state (including the other column) gives
    // descending first.
    const int descending = byPing ? PingDescending : LocationDescending;
    const bool ascending = sortState == descending;
    sortModel->sort(byPing ? 1 : 0, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Relies on SortState placing each ascending value directly before its descending one.
    // Starting from LocationAscending (0), a press on Ping gives PingDescending (3), the next one
    // 3 - 1 = PingAscending (2), and a third one 3 again.
    sortState = ascending ? descending - 1 : descending;
    QLabel *pressed = byPing ? ui->lblPing : ui->lblLocation;
    QLabel *other = byPing ? ui->lblLocation : ui->lblPing;
    pressed->setText(sortLabelText(byPing ? tr("Ping") : tr("Location"), ascending ? 0 : 1));
    other->setText(sortLabelText(byPing ? tr("Location") : tr("Ping"), -1));
    pressed->setAccessibleDescription(ascending ? tr("sorted ascending") : tr("sorted descending"));
    other->setAccessibleDescription(QString());
}
