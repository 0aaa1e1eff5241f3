/*
 * Runs a shown server panel over four fixed servers and compares what mouse and key events do to
 * its sort state, selection, signals and stored settings. A second group needs no panel: it has
 * the item delegate paint one cell into an image and compares pixels with an image built by hand.
 * The panel tests share the Options singleton, which outlives each panel, so init() puts its
 * filters and favourites back before building the next one. The hit area of the star in the panel
 * tests and its painted place in the delegate tests use the same numbers, so a change to one has
 * to be matched in the other.
 */
#include "configs/ovpnconfigs.h"
#include "servers/gui/customitemdelegate.h"
#include "servers/gui/selectserverwidget.h"
#include "servers/serversmodel.h"
#include "servers/sortmodel.h"
#include "settings/options.h"
#include "support/testenv.h"
#include "ui_selectserverwidget.h"

#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

// Returns a heap object that the caller must delete. The name is built from the host, so "ca1"
// becomes "ca1.example", and the country code doubles as the country name.
static ServerInfo *makeServer(const QString &host, const QString &location, const QString &region,
                              const QString &code, const QString &ip)
{
    auto *s = new ServerInfo;
    s->hostname = host;
    s->name = host + QStringLiteral(".example");
    s->ipaddress = ip;
    s->location = location;
    s->region = region;
    s->countryCode = code;
    s->countryName = code;
    s->protocols = PROTO_OPENVPN;
    s->topologies = TOPO_SHARED;
    return s;
}

// Gives the same empty result for a file that can't be opened as for an empty one, so a caller
// that compares two readings should first make sure the file opens.
static QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Qt Test runs initTestCase() once, then init() and cleanup() around each data row, then
// cleanupTestCase(). A row therefore starts with a new panel in its starting sort state and can't
// lean on what the row before it did.
class TestSelectServerWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void sortLabelPresses_data();
    void sortLabelPresses();
    void starHitArea_data();
    void starHitArea();
    void doubleClickSelectsWithAutomaticPort();
    void keyboardOnTheList_data();
    void keyboardOnTheList();
    void countsAndRegionsLeaveTheSettings_data();
    void countsAndRegionsLeaveTheSettings();
    void delegateLoadsEveryFlag();
    void delegatePaintsLocationCell_data();
    void delegatePaintsLocationCell();
    void delegatePaintsStar_data();
    void delegatePaintsStar();

private:
    // The directory is removed when the test object is destroyed, which is after the last test has
    // run.
    QTemporaryDir settingsDir;
    QVector<ServerInfo *> servers;
    // The panel and the configurations are members rather than locals because a failed QCOMPARE
    // returns from the test at once; cleanup() still runs then and frees them.
    SelectServerWidget *panel = nullptr;
    OVPNConfigs *configs = nullptr;
};

void TestSelectServerWidget::initTestCase()
{
    // Comes before anything here calls Options::instance(), which init() does first.
    testenv::isolateSettings(settingsDir);
    // Loopback targets only: a refresh pings them.
    servers = {makeServer("ca1", "Toronto", "America", "CA", "127.0.0.11"),
               makeServer("de1", "Berlin", "Europe", "DE", "127.0.0.12"),
               makeServer("jp1", "Tokyo", "Asia", "JP", "127.0.0.13"),
               makeServer("pt1", "Lisbon", "Europe", "PT", "127.0.0.14")};
}

void TestSelectServerWidget::cleanupTestCase()
{
    // The panels were handed these raw pointers, so they are freed only here, once the last
    // cleanup() has deleted the last panel.
    qDeleteAll(servers);
    servers.clear();
}

void TestSelectServerWidget::init()
{
    // Favourites and filters changed by the previous test are still in the singleton, so they are
    // cleared before the new panel exists.
    Options &o = Options::instance();
    o.setShowFavorites(false);
    o.setRegion(QStringLiteral("All"));
    for (const QString &ip : o.favoriteList())
        o.removeFavorite(ip);
    panel = new SelectServerWidget;
    // A fixed size, since several tests aim at pixel positions inside the table's viewport.
    panel->resize(344, 551);
    panel->setServers(servers);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
}

void TestSelectServerWidget::cleanup()
{
    // The panel goes before the configurations because setConfigs() gave it a pointer to them. In
    // tests that set none, configs is null and the delete does nothing.
    delete panel;
    panel = nullptr;
    delete configs;
    configs = nullptr;
}

void TestSelectServerWidget::sortLabelPresses_data()
{
    // L, P: a click on the Location or Ping label; l, p: Enter or Space on it.
    QTest::addColumn<QString>("presses");
    // The states the rows expect are 0 for location ascending, 1 for location descending, 2 for
    // ping ascending and 3 for ping descending. A press on the active column's label flips its
    // order, while a press on the other label switches column and starts descending: "PPL" goes 0,
    // 3, 2, 1.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("locationIcon");
    QTest::addColumn<QString>("pingIcon");

    QTest::newRow("start") << "" << 0 << 0 << int(Qt::AscendingOrder) << "sortAZ" << "sortEmpty";
    QTest::newRow("ping from location: descending first") << "P" << 3 << 1 << int(Qt::DescendingOrder) << "sortEmpty" << "sortZA";
    QTest::newRow("ping twice") << "PP" << 2 << 1 << int(Qt::AscendingOrder) << "sortEmpty" << "sortAZ";
    QTest::newRow("ping three times") << "PPP" << 3 << 1 << int(Qt::DescendingOrder) << "sortEmpty" << "sortZA";
    QTest::newRow("location from ascending") << "L" << 1 << 0 << int(Qt::DescendingOrder) << "sortZA" << "sortEmpty";
    QTest::newRow("location twice") << "LL" << 0 << 0 << int(Qt::AscendingOrder) << "sortAZ" << "sortEmpty";
    QTest::newRow("location after ping ascending") << "PPL" << 1 << 0 << int(Qt::DescendingOrder) << "sortZA" << "sortEmpty";
    QTest::newRow("keys: ping") << "p" << 3 << 1 << int(Qt::DescendingOrder) << "sortEmpty" << "sortZA";
    QTest::newRow("keys: ping twice") << "pp" << 2 << 1 << int(Qt::AscendingOrder) << "sortEmpty" << "sortAZ";
    QTest::newRow("keys: location after a click on ping") << "Pl" << 1 << 0 << int(Qt::DescendingOrder) << "sortZA" << "sortEmpty";
}

void TestSelectServerWidget::sortLabelPresses()
{
    QFETCH(QString, presses);
    QFETCH(int, state);
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QString, locationIcon);
    QFETCH(QString, pingIcon);

    Ui::SelectServerWidget *ui = panel->form();
    for (const QChar c : presses) {
        // The letter picks the label and its case picks the device. The press is sent without a
        // release, so sorting has to react to the press itself. By key, Location is tested with
        // Return and Ping with Space.
        QLabel *label = c.toUpper() == QLatin1Char('L') ? ui->lblLocation : ui->lblPing;
        if (c.isUpper())
            QTest::mousePress(label, Qt::LeftButton);
        else
            QTest::keyClick(label, c == QLatin1Char('l') ? Qt::Key_Return : Qt::Key_Space);
    }

    QCOMPARE(panel->currentSortState(), state);
    QCOMPARE(panel->proxyModel()->sortColumn(), column);
    QCOMPARE(int(panel->proxyModel()->sortOrder()), order);
    // The whole rich text is compared, so the label must carry the icon as well as the word:
    // sortAZ for ascending, sortZA for descending and sortEmpty on the column that isn't sorted.
    QCOMPARE(ui->lblLocation->text(),
             QStringLiteral("<html><head/><body><p><img src=\":/Images/%1.png\"/> Location</p></body></html>").arg(locationIcon));
    QCOMPARE(ui->lblPing->text(),
             QStringLiteral("<html><head/><body><p><img src=\":/Images/%1.png\"/> Ping</p></body></html>").arg(pingIcon));
    if (presses.isEmpty()) // ascending by location: Berlin, Lisbon, Toronto, Tokyo
        QCOMPARE(panel->proxyModel()->index(0, 0).data().toString().left(6), QStringLiteral("Berlin"));
}

void TestSelectServerWidget::starHitArea_data()
{
    // Measured from the cell's left edge. The star is 14 px wide and 13 px high, so x 100 to 113
    // and dy 0 to 12 are inside, and the rows probe the pixels on both sides of those edges.
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy"); // from the star area's top
    QTest::addColumn<bool>("toggles");

    QTest::newRow("one pixel left of the star") << 99 << 5 << false;
    QTest::newRow("star's left edge") << 100 << 5 << true;
    QTest::newRow("star's right edge") << 113 << 12 << true;
    QTest::newRow("one pixel right of the star") << 114 << 5 << false;
    QTest::newRow("one pixel above the star") << 105 << -1 << false;
    QTest::newRow("one pixel below the star") << 105 << 13 << false;
}

void TestSelectServerWidget::starHitArea()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, toggles);

    QTableView *table = panel->form()->tableView;
    // Starting on row 0 makes the two results distinguishable: a press on the star must leave the
    // selection here, and a press beside it must move it to row 2.
    table->selectRow(0);
    const QModelIndex cell = panel->proxyModel()->index(2, 1);
    const QRect rect = table->visualRect(cell);
    QVERIFY(rect.isValid());
    const int h = table->rowHeight(2);
    QCOMPARE(h, 49);
    // The star is centred in the row: (49 - 13) / 2 = 18, so dy 0 is 18 px below the cell's top
    // and dy -1 is the row of pixels just above the star.
    const QPoint at = rect.topLeft() + QPoint(dx, (h - 13) / 2 + dy);

    const bool before = cell.data(ServersModel::FavoriteRole).toBool();
    QTest::mousePress(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The release lands on the same spot, so a handler that toggled on both press and release
    // would end where it began and fail the check below.
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);

    QCOMPARE(cell.data(ServersModel::FavoriteRole).toBool(), toggles ? !before : before);
    // With nothing selected, value(0) gives an invalid index whose row is -1, which fails the
    // comparison instead of reading past the end of the list.
    const int selectedRow = table->selectionModel()->selectedRows().value(0).row();
    QCOMPARE(selectedRow, toggles ? 0 : 2);
}

void TestSelectServerWidget::doubleClickSelectsWithAutomaticPort()
{
    QSignalSpy spy(panel, &SelectServerWidget::serverSelected);
    QTableView *table = panel->form()->tableView;
    const QModelIndex cell = panel->proxyModel()->index(1, 0);
    const QPoint at = table->visualRect(cell).center();
    // The view pairs a double click with the press before it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Exactly one signal for the whole sequence, so the single click before the double click must
    // not choose a server by itself.
    QCOMPARE(spy.count(), 1);
    const SelectedServer chosen = spy.at(0).at(0).value<SelectedServer>();
    QCOMPARE(chosen.hostname, QStringLiteral("pt1")); // Berlin, Lisbon, ...
    // A port of -1 is how the selection says that no particular port was chosen.
    QCOMPARE(chosen.port, -1);
}

void TestSelectServerWidget::keyboardOnTheList_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selects");
    QTest::addColumn<bool>("favorite");
    QTest::addColumn<bool>("closes");

    QTest::newRow("Enter picks") << int(Qt::Key_Return) << "" << true << false << false;
    QTest::newRow("keypad Enter picks") << int(Qt::Key_Enter) << "" << true << false << false;
    QTest::newRow("Space picks") << int(Qt::Key_Space) << " " << true << false << false;
    QTest::newRow("* stars") << int(Qt::Key_Asterisk) << "*" << false << true << false;
    QTest::newRow("Escape goes back") << int(Qt::Key_Escape) << "" << false << false << true;
    QTest::newRow("a letter searches") << int(Qt::Key_T) << "t" << false << false << false;
}

void TestSelectServerWidget::keyboardOnTheList()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(bool, selects);
    QFETCH(bool, favorite);
    QFETCH(bool, closes);

    QSignalSpy selected(panel, &SelectServerWidget::serverSelected);
    QSignalSpy closed(panel, &SelectServerWidget::closeRequested);
    QTableView *table = panel->form()->tableView;
    QVERIFY(!table->tabKeyNavigation()); // Tab leaves the list
    table->setCurrentIndex(panel->proxyModel()->index(1, 0)); // Lisbon
    // The event is built by hand so that key and text are both set as the row gives them.
    // sendEvent() delivers it before returning and doesn't take ownership, which is why it can
    // live on the stack.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(table, &press);

    QCOMPARE(selected.count(), selects ? 1 : 0);
    if (selects)
        QCOMPARE(selected.at(0).at(0).value<SelectedServer>().hostname, QStringLiteral("pt1"));
    // The address belongs to pt1, the current row. The check runs for the other keys too, so
    // picking, closing or searching must not star the server.
    QCOMPARE(Options::instance().favoriteList().contains(QStringLiteral("127.0.0.14")), favorite);
    QCOMPARE(closed.count(), closes ? 1 : 0);
}

void TestSelectServerWidget::countsAndRegionsLeaveTheSettings_data()
{
    QTest::addColumn<bool>("favoritesOnly");
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("byPing");
    QTest::addColumn<int>("visible");
    QTest::addColumn<QStringList>("regions");
    // The region the box should show, which can differ from the stored one. With "Asia" stored,
    // only Tokyo would match and it has no configuration, so the list is empty and the box falls
    // back to "All" while the setting stays "Asia".
    QTest::addColumn<QString>("current");
    // Tokyo has no configuration file; 127.0.0.12 (Berlin) is the one favourite.
    const QStringList byLocation{"All", "Europe", "America"};
    QTest::newRow("stored region no longer in view") << false << "Asia" << false << 0 << byLocation << "All";
    QTest::newRow("one region") << false << "Europe" << false << 2 << byLocation << "Europe";
    QTest::newRow("favourites only") << true << "All" << false << 1 << byLocation << "All";
    QTest::newRow("favourites in a region without one") << true << "America" << false << 0 << byLocation
                                                        << "America";
    QTest::newRow("regions in the table's order") << false << "All" << true << 3
                                                  << QStringList{"All", "America", "Europe"} << "All";
}

void TestSelectServerWidget::countsAndRegionsLeaveTheSettings()
{
    QFETCH(bool, favoritesOnly);
    QFETCH(QString, region);
    QFETCH(bool, byPing);
    QFETCH(int, visible);
    QFETCH(QStringList, regions);
    QFETCH(QString, current);

    // The filter is on only with configurations: one per server but Tokyo.
    configs = new OVPNConfigs;
    QVector<OVPNConfig> list;
    for (const char *host : {"ca1", "de1", "pt1"}) {
        OVPNConfig c;
        // The host name ties a configuration to its server, so it must equal the name given to
        // makeServer().
        c.hostname = QLatin1String(host);
        c.topology = TOPO_SHARED;
        c.transport = TRANSPORT_UDP;
        c.port = 1194;
        list.append(c);
    }
    configs->setConfigs(list);
    panel->setConfigs(configs);
    if (byPing) {   // Toronto 5 ms, Lisbon 9 ms, Berlin 20 ms, ascending
        ServersModel *model = panel->serversModel();
        model->onPingFinished(true, 5, QStringLiteral("127.0.0.11"));
        model->onPingFinished(true, 20, QStringLiteral("127.0.0.12"));
        model->onPingFinished(true, 9, QStringLiteral("127.0.0.14"));
        // The first click switches to ping in descending order and the second turns it to
        // ascending.
        QTest::mouseClick(panel->form()->lblPing, Qt::LeftButton);
        QTest::mouseClick(panel->form()->lblPing, Qt::LeftButton);
        QCOMPARE(panel->currentSortState(), int(SelectServerWidget::PingAscending));
    }

    Options &o = Options::instance();
    o.addFavorite(QStringLiteral("127.0.0.12"));
    o.setShowFavorites(favoritesOnly);
    o.setRegion(region);
    // Moves the box away from the stored region, so the checks below pass only if fillRegions()
    // sets the current entry itself.
    panel->form()->comboRegions->setCurrentIndex(-1);   // a stale box
    const QString file = QSettings().fileName();
    // Rewriting the file with identical content would leave its bytes equal, so the time is moved
    // back a day to make such a write show as well. The file has to be open for setFileTime(), and
    // ReadWrite doesn't truncate it.
    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-1);
    QFile stamp(file);
    QVERIFY(stamp.open(QIODevice::ReadWrite));
    QVERIFY(stamp.setFileTime(longAgo, QFileDevice::FileModificationTime));
    stamp.close();
    // Read after the favourite, the filter and the region have been set, so that these changes are
    // part of the reference copy.
    const QByteArray bytes = fileBytes(file);

    panel->fillRegions();
    QComboBox *combo = panel->form()->comboRegions;
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemData(i).toString();
    QCOMPARE(items, regions);
    QCOMPARE(combo->currentData().toString(), current);
    QCOMPARE(panel->form()->cbFavorites->isChecked(), favoritesOnly);
    QCOMPARE(panel->visibleServerCount(), visible);
    // Three servers have a configuration, whatever the region or favourites filter says. The
    // visible count is then asked for again, to show that working out the unfiltered one leaves
    // the filters as they were.
    QCOMPARE(panel->unfilteredServerCount(), 3);
    QCOMPARE(panel->visibleServerCount(), visible);

    // Counting read the settings, never wrote them.
    QCOMPARE(o.showFavorites(), favoritesOnly);
    QCOMPARE(o.region(), region);
    QCOMPARE(fileBytes(file), bytes);
    QCOMPARE(QFileInfo(file).lastModified(), longAgo);

    // Unlike the counts, this does write: both stored filters go back to their defaults and the
    // three configured servers are visible again.
    panel->resetFilters();
    QCOMPARE(o.region(), QStringLiteral("All"));
    QVERIFY(!o.showFavorites());
    QCOMPARE(panel->visibleServerCount(), 3);
}

void TestSelectServerWidget::delegateLoadsEveryFlag()
{
    CustomItemDelegate delegate;
    QVERIFY2(delegate.flagCount() >= 249, "one flag per ISO 3166-1 alpha-2 code");
    // The painting tests below compare a 32 by 32 area, so the flag image must have exactly that
    // size.
    QCOMPARE(QPixmap(":/Flags/Images/flags/pt.png").size(), QSize(32, 32));
}

// One cell painted by the delegate on a 49 px row.
static QImage paintCell(const CustomItemDelegate &delegate, const QModelIndex &index, int width, bool selected)
{
    // The 49 px height is the row height starHitArea() finds in the real table, and the format
    // matches the expected images, as images of different formats don't compare equal.
    QImage img(width, 49, QImage::Format_ARGB32);
    img.fill(Qt::blue); // anything the delegate leaves unpainted shows
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, width, 49);
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    QPainter p(&img);
    delegate.paint(&p, option, index);
    return img;
}

static int leftmostInk(const QImage &img, int fromX)
{
    // Goes column by column, so the first hit is the leftmost. With qGray() the row colours come
    // to 15 and 56, the bottom line to 61 and the blue fill to 39, all well under 160, so only
    // light pixels such as the text count. Returns -1 if there are none.
    for (int x = fromX; x < img.width(); ++x)
        for (int y = 0; y < img.height() - 1; ++y)
            if (qGray(img.pixel(x, y)) > 160)
                return x;
    return -1;
}

void TestSelectServerWidget::delegatePaintsLocationCell_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("hasFlag");

    QTest::newRow("flag") << "PT" << false << true;
    QTest::newRow("flag, upper or lower case") << "pt" << false << true;
    QTest::newRow("selected") << "PT" << true << true;
    // A code without a flag must leave the flag's place in plain background and must not move the
    // text.
    QTest::newRow("no flag for the code") << "QQ" << false << false;
    QTest::newRow("no code") << "" << true << false;
}

void TestSelectServerWidget::delegatePaintsLocationCell()
{
    QFETCH(QString, code);
    QFETCH(bool, selected);
    QFETCH(bool, hasFlag);

    // A plain item model is enough here, as it can hold a value under any role. Column 0 is
    // painted as the location cell and column 1 as the ping cell with the star.
    QStandardItemModel rows(1, 2);
    rows.setData(rows.index(0, 0), QStringLiteral("Lisbon, PT"));
    rows.setData(rows.index(0, 0), code, ServersModel::CountryCodeRole);
    CustomItemDelegate delegate;
    const QImage img = paintCell(delegate, rows.index(0, 0), 200, selected);

    const QRgb background = selected ? qRgb(104, 31, 31) : qRgb(44, 1, 1);
    QCOMPARE(img.pixel(2, 2), background);
    QCOMPARE(img.pixel(199, 40), background);
    // The last pixel row, 48, is a line in its own colour across the full width, the same for
    // selected and unselected rows.
    for (int x : {0, 100, 199})
        QCOMPARE(img.pixel(x, 48), qRgb(168, 6, 7));

    // The flag at x 29, centred on the row ((49 - 32) / 2 = 8), exactly as
    // its image over the row; without one the place stays plain.
    QImage expected(32, 32, QImage::Format_ARGB32);
    // The background goes in first because transparent parts of the flag must show the row's
    // colour, which differs for a selected row.
    expected.fill(background);
    if (hasFlag) {
        QPainter p(&expected);
        p.drawPixmap(0, 0, QPixmap(QStringLiteral(":/Flags/Images/flags/pt.png")));
    }
    QCOMPARE(img.copy(29, 8, 32, 32), expected);
    // The flag covers x 29 to 60, so 28 and 61 are the first pixels outside it on each side.
    QCOMPARE(img.pixel(28, 20), background);
    QCOMPARE(img.pixel(61, 20), background);

    // The text starts 70 px in, with a flag or without one.
    const int ink = leftmostInk(img, 62);
    QVERIFY2(ink >= 70 && ink <= 73, qPrintable(QString::number(ink)));
    QVERIFY(leftmostInk(img, 0) >= 29); // nothing left of the flag's place
}

void TestSelectServerWidget::delegatePaintsStar_data()
{
    QTest::addColumn<bool>("favorite");
    QTest::addColumn<bool>("selected");

    QTest::newRow("plain star") << false << false;
    QTest::newRow("favourite star") << true << false;
    QTest::newRow("favourite, selected row") << true << true;
}

void TestSelectServerWidget::delegatePaintsStar()
{
    QFETCH(bool, favorite);
    QFETCH(bool, selected);

    QStandardItemModel rows(1, 2);
    rows.setData(rows.index(0, 1), QStringLiteral("18 ms"));
    rows.setData(rows.index(0, 1), favorite, ServersModel::FavoriteRole);
    CustomItemDelegate delegate;
    const QImage img = paintCell(delegate, rows.index(0, 1), 144, selected);

    // The star at x 100, y (49 - 13) / 2, exactly as its image over the row.
    const QColor background = selected ? QColor(104, 31, 31) : QColor(44, 1, 1);
    QImage expected(14, 13, QImage::Format_ARGB32);
    expected.fill(background);
    {
        // The inner block ends the painter before the image is compared.
        QPainter p(&expected);
        p.drawPixmap(0, 0, QPixmap(favorite ? QStringLiteral(":/Images/starSelected.png")
                                            : QStringLiteral(":/Images/star.png")));
    }
    // Since (49 - 13) / 2 = 18, the star covers x 100 to 113 and y 18 to 30. These are the bounds
    // starHitArea() clicks on, and 99 and 114 are the first pixels outside them.
    QCOMPARE(img.copy(100, 18, 14, 13), expected);
    QCOMPARE(img.pixel(99, 24), background.rgb());
    QCOMPARE(img.pixel(114, 24), background.rgb());
    QCOMPARE(img.pixel(100, 48), qRgb(168, 6, 7));

    // The ping text starts 30 px in, whether or not the row is selected or starred.
    const int ink = leftmostInk(img, 0);
    QVERIFY2(ink >= 30 && ink <= 33, qPrintable(QString::number(ink)));
}

QTEST_MAIN(TestSelectServerWidget)
#include "tst_selectserverwidget.moc"
