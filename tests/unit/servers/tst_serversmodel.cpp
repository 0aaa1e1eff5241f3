/*
 * Feeds ServersModel small hand-made server lists and checks the cells, signals and lookups it
 * answers with. Cases that need ping values either call onPingFinished() themselves or attach a
 * PingEngine whose channel plays back a FakeIcmpScript. The server objects belong to the test,
 * which holds them in m_servers until cleanup() runs, after the local model has gone out of scope.
 * Favourites live in the shared Options instance, so init() empties them before each case.
 */
#include "servers/pingengine.h"
#include "servers/serversmodel.h"
#include "settings/options.h"
#include "support/testenv.h"
#include "support/fakeicmpchannel.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The caller owns the result. Tests put it into m_servers, where cleanup() deletes it.
ServerInfo *makeServer(const QString &hostname, const QString &ip, const QString &location = QString(),
                       const QString &country = QString())
{
    auto *s = new ServerInfo;
    s->hostname = hostname;
    s->ipaddress = ip;
    s->location = location;
    s->countryCode = country;
    return s;
}

// Turns an ordered list of pointers back into row numbers by looking up each pointer's identity,
// so servers with equal contents stay distinct. A pointer that is not in servers becomes -1.
QList<int> rowsOf(const QVector<ServerInfo *> &ordered, const QVector<ServerInfo *> &servers)
{
    QList<int> rows;
    for (ServerInfo *s : ordered)
        rows << servers.indexOf(s);
    return rows;
}

// Favourites are stored by IP address, and they outlive a single test because Options is one
// instance for the whole program.
void clearFavorites()
{
    for (const QString &ip : Options::instance().favoriteList())
        Options::instance().removeFavorite(ip);
}

} // namespace

// Slots ending in _data supply the table rows for the slot of the same name; Qt Test then runs
// that slot once per row, with init() and cleanup() around every run.
class TestServersModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shape();
    void headerData_data();
    void headerData();
    void data_data();
    void data();
    void invalidIndexGivesNothing();
    void pingLandsInItsRow_data();
    void pingLandsInItsRow();
    void duplicateAddressLaterRowWins();
    void refreshFillsRowsAndSkipsPending();
    void refillResetsAndDropsOldResults();
    void serversByPing_data();
    void serversByPing();
    void indexOfHostname_data();
    void indexOfHostname();
    void toggleFavoriteFollowsAtOnce();

private:
    QTemporaryDir m_dir;
    // Owns the servers. A model under test gets the same pointers, so they must stay alive as long
    // as it does.
    QVector<ServerInfo *> m_servers;
};

// The settings are isolated before Options is first touched, so the instance created here starts
// out on the temporary directory.
void TestServersModel::initTestCase()
{
    testenv::isolateSettings(m_dir);
    Options::instance();
}

void TestServersModel::init()
{
    clearFavorites();
}

// Freeing happens here and not at the end of each test because a failing QCOMPARE returns from the
// test function early.
void TestServersModel::cleanup()
{
    qDeleteAll(m_servers);
    m_servers.clear();
}

// A first filling is announced as one insertion covering the whole range, here rows 0 to 2.
// Filling with an empty list must announce nothing, since there is no valid first and last row to
// name.
void TestServersModel::shape()
{
    ServersModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    m_servers = {makeServer("a", "10.0.0.1"), makeServer("b", "10.0.0.2"), makeServer("c", "10.0.0.3")};
    model.setServers(m_servers);
    QCOMPARE(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row; argument 0 is the parent.
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 2);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);   // a list: no children

    ServersModel empty;
    QSignalSpy none(&empty, &QAbstractItemModel::rowsInserted);
    empty.setServers({});
    QCOMPARE(none.count(), 0);
    QCOMPARE(empty.rowCount(), 0);
    // Starts with a leftover entry to show that serversByPing() empties its output even when the
    // model has no rows.
    QVector<ServerInfo *> out{m_servers.at(0)};
    empty.serversByPing(out);
    QVERIFY(out.isEmpty());
}

// Orientation and role travel as int, and headerData() casts the orientation back. The vertical
// row expects the same text as the horizontal one, so the answer depends on section and role
// alone.
void TestServersModel::headerData_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("location") << 0 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant("Location");
    QTest::newRow("ping") << 1 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant("Ping");
    QTest::newRow("vertical too") << 1 << int(Qt::Vertical) << int(Qt::DisplayRole) << QVariant("Ping");
    QTest::newRow("third section") << 2 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("other role") << 0 << int(Qt::Horizontal) << int(Qt::ToolTipRole) << QVariant();
}

void TestServersModel::headerData()
{
    QFETCH(int, section);
    QFETCH(int, orientation);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    ServersModel model;
    QCOMPARE(model.headerData(section, Qt::Orientation(orientation), role), expected);
}

// Two kinds of empty answer are expected: an empty string where a ping text has no value to show,
// and an invalid QVariant where the column or role has no meaning. PingRole gives -1 for a server
// that never reported.
void TestServersModel::data_data()
{
    QTest::addColumn<int>("ping");       // -2: never reported
    QTest::addColumn<bool>("favorite");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    const int display = Qt::DisplayRole;
    QTest::newRow("location text") << -2 << false << 0 << display << QVariant("Amsterdam, NL");
    QTest::newRow("ping not measured: nothing") << -2 << false << 1 << display << QVariant(QString());
    QTest::newRow("failed ping: nothing") << -1 << false << 1 << display << QVariant(QString());
    QTest::newRow("0 ms is a measured time") << 0 << false << 1 << display << QVariant("0 ms");
    QTest::newRow("measured") << 47 << false << 1 << display << QVariant("47 ms");
    QTest::newRow("third column") << 47 << false << 2 << display << QVariant();
    QTest::newRow("country code") << -2 << false << 0 << int(ServersModel::CountryCodeRole) << QVariant("NL");
    QTest::newRow("country code only in column 0") << -2 << false << 1 << int(ServersModel::CountryCodeRole) << QVariant();
    QTest::newRow("favourite") << -2 << true << 1 << int(ServersModel::FavoriteRole) << QVariant(true);
    QTest::newRow("favourite in any column") << -2 << true << 0 << int(ServersModel::FavoriteRole) << QVariant(true);
    QTest::newRow("not favourite") << -2 << false << 1 << int(ServersModel::FavoriteRole) << QVariant(false);
    QTest::newRow("ping role unmeasured") << -2 << false << 0 << int(ServersModel::PingRole) << QVariant(-1);
    QTest::newRow("ping role") << 15 << false << 1 << int(ServersModel::PingRole) << QVariant(15);
    QTest::newRow("decoration") << 15 << false << 0 << int(Qt::DecorationRole) << QVariant();
    QTest::newRow("user role 256") << 15 << false << 0 << int(Qt::UserRole) << QVariant();
}

void TestServersModel::data()
{
    QFETCH(int, ping);
    QFETCH(bool, favorite);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    m_servers = {makeServer("nl1", "185.0.0.1", "Amsterdam", "NL")};
    if (favorite)
        Options::instance().addFavorite("185.0.0.1");
    ServersModel model;
    model.setServers(m_servers);
    // -2 leaves the server without any report. -1 is sent as a failure with time 0, so 47 becomes
    // (true, 47) and -1 becomes (false, 0); the time of a failed ping is never negative.
    if (ping != -2)
        model.onPingFinished(ping >= 0, ping >= 0 ? ping : 0, "185.0.0.1");
    const QVariant v = model.data(model.index(0, column), role);
    QCOMPARE(v, expected);
}

void TestServersModel::invalidIndexGivesNothing()
{
    m_servers = {makeServer("nl1", "185.0.0.1", "Amsterdam", "NL")};
    ServersModel model;
    model.setServers(m_servers);
    for (int role : {int(Qt::DisplayRole), int(ServersModel::FavoriteRole), int(ServersModel::PingRole)}) {
        QCOMPARE(model.data(QModelIndex(), role), QVariant());
        // Row 1 lies just past the single row, the nearest index that must be refused.
        QCOMPARE(model.data(model.index(1, 0), role), QVariant());
    }
    QCOMPARE(model.serverAt(QModelIndex()), nullptr);
    // serverAt() goes by the row, so an index in the ping column finds the same server as one in
    // column 0.
    QCOMPARE(model.serverAt(model.index(0, 1)), m_servers.at(0));
}

void TestServersModel::pingLandsInItsRow_data()
{
    QTest::addColumn<QList<int>>("reports");   // pairs: row to report for, value (-1 failed)
    QTest::addColumn<QList<int>>("expected");
    // Read in pairs: row 0 gets 12, row 2 gets 30, row 1 gets 0, which leaves 12, 0, 30 in row
    // order. Reporting out of order shows that the address picks the row.
    QTest::newRow("each its own") << QList<int>{0, 12, 2, 30, 1, 0} << QList<int>{12, 0, 30};
    // A failure wipes the earlier 25 and puts the row back to -1, the same value as a row that
    // never reported.
    QTest::newRow("failure after a measurement") << QList<int>{1, 25, 1, -1} << QList<int>{-1, -1, -1};
    QTest::newRow("later value replaces") << QList<int>{2, 25, 2, 9} << QList<int>{-1, -1, 9};
}

void TestServersModel::pingLandsInItsRow()
{
    QFETCH(QList<int>, reports);
    QFETCH(QList<int>, expected);
    m_servers = {makeServer("a", "10.0.0.1"), makeServer("b", "10.0.0.2"), makeServer("c", "10.0.0.3")};
    ServersModel model;
    model.setServers(m_servers);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < reports.size(); i += 2) {
        const int row = reports.at(i);
        model.onPingFinished(reports.at(i + 1) >= 0, qMax(0, reports.at(i + 1)), m_servers.at(row)->ipaddress);
        // Taking the signal out leaves the spy empty for the next report. A surplus signal would
        // remain and upset the next comparison or the final count of 0.
        const auto args = changed.takeFirst();
        // Both corners are the same cell, so a ping result refreshes column 1 of its own row and
        // nothing else.
        QCOMPARE(args.at(0).toModelIndex(), model.index(row, 1));
        QCOMPARE(args.at(1).toModelIndex(), model.index(row, 1));
    }
    model.onPingFinished(true, 5, "10.9.9.9");   // nobody's address
    QCOMPARE(changed.count(), 0);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(model.data(model.index(row, 1), ServersModel::PingRole).toInt(), expected.at(row));
}

void TestServersModel::duplicateAddressLaterRowWins()
{
    m_servers = {makeServer("a", "10.0.0.7"), makeServer("b", "10.0.0.1"), makeServer("c", "10.0.0.7")};
    ServersModel model;
    model.setServers(m_servers);
    model.onPingFinished(true, 33, "10.0.0.7");
    QCOMPARE(model.data(model.index(0, 1), ServersModel::PingRole).toInt(), -1);
    QCOMPARE(model.data(model.index(2, 1), ServersModel::PingRole).toInt(), 33);
}

// Covers the four fates of a ping: answered, held back, failed, and never sendable because the
// address does not parse. A second refresh must not send again to a server whose first echo is
// still open.
void TestServersModel::refreshFillsRowsAndSkipsPending()
{
    auto script = std::make_shared<FakeIcmpScript>();
    script->set("10.0.0.1", FakeIcmpScript::Reply, 21);
    script->set("10.0.0.2", FakeIcmpScript::Hold, 8);
    script->set("10.0.0.3", FakeIcmpScript::Fail);
    QTest::ignoreMessage(QtDebugMsg, "ping wrapper error: 11003");
    // Declared before the model that points to it, so it is destroyed after the model.
    PingEngine engine(fakeChannelFactory(script));
    m_servers = {makeServer("a", "10.0.0.1"), makeServer("b", "10.0.0.2"), makeServer("c", "10.0.0.3"),
                 makeServer("d", "not-an-address")};
    ServersModel model(&engine, nullptr);
    model.setServers(m_servers);
    QCOMPARE(script->totalSends(), 0);   // filling sends nothing

    model.refreshPing();
    // Replies arrive through the event loop, which QTRY_COMPARE keeps running while it waits.
    QTRY_COMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("21 ms"));
    QCOMPARE(model.data(model.index(2, 1)).toString(), QString());
    QCOMPARE(model.data(model.index(3, 1)).toString(), QString());
    QCOMPARE(model.data(model.index(1, 1), ServersModel::PingRole).toInt(), -1);   // still waiting

    // Refresh while b waits: the others go again, b does not.
    QTest::ignoreMessage(QtDebugMsg, "ping wrapper error: 11003");
    model.refreshPing();
    QTRY_COMPARE(script->sendCount("10.0.0.1"), 2);
    QTRY_COMPARE(script->sendCount("10.0.0.3"), 2);
    QCOMPARE(script->sendCount("10.0.0.2"), 1);
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("21 ms"));   // kept meanwhile

    script->release();
    QTRY_COMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("8 ms"));
}

// The new row 0 has the same address as the server that was being pinged. If the old echo survived
// the refill, its 5 ms would be credited to a server that was never asked.
void TestServersModel::refillResetsAndDropsOldResults()
{
    auto script = std::make_shared<FakeIcmpScript>();
    script->set("10.0.0.1", FakeIcmpScript::Hold, 5);
    PingEngine engine(fakeChannelFactory(script));
    m_servers = {makeServer("a", "10.0.0.1")};
    ServersModel model(&engine, nullptr);
    model.setServers(m_servers);
    model.refreshPing();
    QTRY_COMPARE(script->sendCount("10.0.0.1"), 1);

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    m_servers << makeServer("b", "10.0.0.1") << makeServer("c", "10.0.0.2");
    // The model receives b and c only, but a stays in m_servers so that cleanup() still frees it.
    model.setServers(m_servers.mid(1));
    // Refilling a model that already has rows is announced as a reset, unlike the first filling,
    // which is an insertion.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(engine.pendingCount(), 0);   // the old echo was dropped

    script->release();
    // The absence of a result cannot be waited for, so the event loop gets a fixed 50 ms in which
    // a late reply could show up.
    QTest::qWait(50);
    QCOMPARE(model.data(model.index(0, 1), ServersModel::PingRole).toInt(), -1);
}

// Ties need not keep row order. For 40, 40, 15 the expected 2, 1, 0 is what swapping the fastest
// entry to the front gives, whereas a stable sort would give 2, 0, 1. Servers without a time go
// last although their value of -1 is the smallest.
void TestServersModel::serversByPing_data()
{
    QTest::addColumn<QList<int>>("pings");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("unmeasured behind, equal times swapped") << QList<int>{40, -1, 15, 40} << QList<int>{2, 0, 3, 1};
    QTest::newRow("two equal before a faster") << QList<int>{40, 40, 15} << QList<int>{2, 1, 0};
    QTest::newRow("none measured") << QList<int>{-1, -1} << QList<int>{0, 1};
    QTest::newRow("0 ms first") << QList<int>{3, 0, -1} << QList<int>{1, 0, 2};
    QTest::newRow("one server") << QList<int>{-1} << QList<int>{0};
}

void TestServersModel::serversByPing()
{
    QFETCH(QList<int>, pings);
    QFETCH(QList<int>, rows);
    for (int i = 0; i < pings.size(); ++i)
        m_servers << makeServer(QString::number(i), QStringLiteral("10.1.0.%1").arg(i + 1));
    ServersModel model;
    model.setServers(m_servers);
    // The -1 entries are reported as failed pings, so in this test "unmeasured" means a failure
    // and not a missing report.
    for (int i = 0; i < pings.size(); ++i)
        model.onPingFinished(pings.at(i) >= 0, qMax(0, pings.at(i)), m_servers.at(i)->ipaddress);
    QVector<ServerInfo *> out{m_servers.at(0)};   // emptied first
    model.serversByPing(out);
    QCOMPARE(rowsOf(out, m_servers), rows);
}

void TestServersModel::indexOfHostname_data()
{
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<int>("row");   // -1: invalid index
    QTest::newRow("first of two with the name") << "de1" << 1;
    QTest::newRow("exact case only") << "DE1" << -1;
    QTest::newRow("absent") << "us9" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestServersModel::indexOfHostname()
{
    QFETCH(QString, hostname);
    QFETCH(int, row);
    // Two servers share the name de1, in rows 1 and 2; the search must stop at row 1.
    m_servers = {makeServer("nl1", "10.0.0.1"), makeServer("de1", "10.0.0.2"), makeServer("de1", "10.0.0.3")};
    ServersModel model;
    model.setServers(m_servers);
    const QModelIndex idx = model.indexOfHostname(hostname);
    QCOMPARE(idx.isValid(), row >= 0);
    if (row >= 0) {
        QCOMPARE(idx.row(), row);
        QCOMPARE(idx.column(), 0);
    }
}

// A toggle has to be visible in the model and in Options as soon as the call returns. The change
// signal names column 1 even when the index passed in was in column 0.
void TestServersModel::toggleFavoriteFollowsAtOnce()
{
    m_servers = {makeServer("nl1", "10.0.0.1"), makeServer("nl2", "10.0.0.2")};
    ServersModel model;
    model.setServers(m_servers);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.toggleFavorite(model.index(1, 0));
    QCOMPARE(model.data(model.index(1, 1), ServersModel::FavoriteRole).toBool(), true);
    QCOMPARE(model.data(model.index(0, 1), ServersModel::FavoriteRole).toBool(), false);
    QVERIFY(Options::instance().isFavorite("10.0.0.2"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(1, 1));

    model.toggleFavorite(model.index(1, 1));
    QCOMPARE(model.data(model.index(1, 1), ServersModel::FavoriteRole).toBool(), false);
    QVERIFY(!Options::instance().isFavorite("10.0.0.2"));

    // An invalid index must change nothing: the count stays at the 2 signals of the two real
    // toggles.
    model.toggleFavorite(QModelIndex());
    QCOMPARE(changed.count(), 2);
    QVERIFY(Options::instance().favoriteList().isEmpty());
}

// Runs with a QCoreApplication, which provides the event loop the ping cases need without a
// display.
QTEST_GUILESS_MAIN(TestServersModel)
#include "tst_serversmodel.moc"
