// The main window's connect, drop, cancel, quit, prompt, support and update
// flows, end to end: the window, the real helper and OpenVPN in the kit's
// client namespace, the kit's server, and the local site as the service.
#include "support/mainwindowprobe.h"
#include "ui_connectwidget.h"

#include "app/connectwidget.h"
#include "app/popupwidgets.h"
#include "app/toolbuttonconnect.h"
#include "connection/connection.h"
#include "connection/openvpnconnectorqt.h"
#include "servers/getserverlist.h"
#include "platform/routeprint.h"
#include "protection/killswitch.h"
#include "protection/protectionqueue.h"
#include "settings/options.h"
#include "settings/serviceendpoints.h"
#include "support/testenv.h"
#include "support/modalwatcher.h"
#include "support/quitcounter.h"
#include "support/kitfixture.h"
#include "support/throwawayuser.h"
#include "localsite.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSemaphore>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>
#include <csignal>
#include <memory>

// Stands in for the web browser: records what the program asks to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices invokes this slot by the name "open" that updateOffer() registers, so the
    // name and the single QUrl argument must stay as they are.
    void open(const QUrl &url) { opened << url; }
};

// Qt Test runs the private slots in the order of their declaration, on one kit, one site and
// usually one window that passes from test to test. init() and cleanup() run around every data
// row: the first puts options, watcher and counters back, the second takes down what the row left
// running. A test that destroys the window leaves w null, and init() then builds another unless
// the next test makes its own.
class TestConnectFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void connectAndDisconnect();
    void wrongPasswordShowsOnlyTheError();
    void wrongPasswordPromptsAgain();
    void quickReconnectKeepsTheNewAttemptsFace_data();
    void quickReconnectKeepsTheNewAttemptsFace();
    void dialogClosedWhileHidden_data();
    void dialogClosedWhileHidden();
    void dropWithAutoReconnect_data();
    void dropWithAutoReconnect();
    void dropWithKillSwitch_data();
    void dropWithKillSwitch();
    void cancelWhileConnecting();
    void serverGoneWhileConnected_data();
    void serverGoneWhileConnected();
    void quit_data();
    void quit();
    void credentialsPrompt_data();
    void credentialsPrompt();
    void reconnectAsksAgainWithoutStoredCredentials();
    void minimizeAfterConnecting();
    void connectedTimeWraps();
    void dialUpErrorReturnsToIdle();
    void supportTicketCarriesTheLog();
    void settingsRecheckFollowsTheProtocol();
    void staleServerSelection();
    void trayAndWindow();
    void menuDialogs();
    void updateOffer_data();
    void updateOffer();
    void helperMissingThenStarted_data();
    void helperMissingThenStarted();
    void notInGroupThenAdded();

private:
    void makeWindow();
    void serveKit();   // the site's server list and package are the kit's
    bool connectTunnel();
    void disconnectTunnel();
    void killClientOpenVPN();
    void stopServer(int sig = SIGKILL, bool waitForIt = true);
    void startServer();
    bool trayIconIs(const char *resource) const;
    bool popupShown(QWidget *popup) const { return popup && popup->isVisible(); }
    // Looked up on each call instead of being kept, because makeWindow() and several tests replace
    // the window. It needs a window, so tests that have reset w must not call it.
    Ui::ConnectWidget *panel() const { return probe(w).connectWidget()->ui; }

    KitFixture m_kit;
    LocalSite m_site;
    QTemporaryDir m_home;
    std::unique_ptr<MainWindow> w;
    // Holds the hooks and records of one test: onDialog is called with each dialog, boxes lists
    // the message boxes seen, and answer is the button given to a question. init() makes a new
    // one, so nothing of these carries over.
    std::unique_ptr<ModalWatcher> watcher;
    int attempts = 0;   // OpenVPN connects handed to the engine
    QMetaObject::Connection m_logHook;
    // The list and the package are kept as bytes so that serveKit() can put the same content back
    // after a test has changed what the site serves.
    QByteArray m_serverList;
    QByteArray m_package;
    std::unique_ptr<QuitCounter> m_quitCounter;
    int quits() const { return m_quitCounter->count; }
};


void TestConnectFlow::initTestCase()
{
    // The order counts: settings are isolated before init() first touches Options, and the kit
    // must be up before its SERVERLIST and PACKAGE values are read. A failed QVERIFY2 here ends
    // the set-up, and Qt Test then runs none of the tests.
    VORLEN_REQUIRE_NETNS();
    testenv::isolateSettings(m_home);
    // Qt's default quit behaviour stays on: the program must cope with it.
    m_quitCounter.reset(new QuitCounter);
    QString error;
    QVERIFY2(m_kit.up(&error), qPrintable(error));
    QVERIFY2(m_kit.startHelper(&error), qPrintable(error));

    // The site runs on the client namespace's loopback.
    QVERIFY2(m_site.start(&error), qPrintable(error));
    m_site.useForServices();
    QFile list(m_kit.value("SERVERLIST"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    QJsonArray servers = QJsonDocument::fromJson(list.readAll()).array();
    // Exactly one entry is expected because first() is the template for the copy below, and the
    // tests refer to that one server as Kestrel.
    QCOMPARE(servers.size(), 1);
    // A second server that offers only SSTP, for the settings re-check.
    QJsonObject wren = servers.first().toObject();
    // Only these four fields are changed. The copy keeps all the others of the kit's server, so
    // the list's reader gets a full record for Wren as well.
    wren["hostname"] = "Wren";
    wren["name"] = "wren.vorlenvpn.example";
    wren["location"] = "Rotterdam";
    wren["protocol"] = "SSTP";
    servers.append(wren);
    m_serverList = QJsonDocument(servers).toJson();
    QFile package(m_kit.value("PACKAGE"));
    QVERIFY(package.open(QIODevice::ReadOnly));
    m_package = package.readAll();
    serveKit();

    // A default-constructed QSettings finds its file by these two names, so they are set before
    // any test reads or writes an option.
    QCoreApplication::setOrganizationName("VorlenVPN");
    QCoreApplication::setApplicationName("VorlenVPN");
}

void TestConnectFlow::serveKit()
{
    // The reset has to come before the two contents, or it could take them away again.
    // updateOffer() and helperMissingThenStarted() call this too, before they start a window that
    // loads from the site.
    m_site.reset();
    m_site.setContent("serverlist", m_serverList);
    m_site.setContent("package", m_package);
}

void TestConnectFlow::cleanupTestCase()
{
    watcher.reset();
    // The window goes while the site and the helper are still running, so whatever its destructor
    // asks of them is still answered. The helper's output is printed before down() for the same
    // reason of order: the kit must still be there.
    w.reset();
    if (QTest::currentTestFailed())
        qDebug().noquote() << "helper log:\n" + m_kit.helperOutput();
    m_site.stop();
    m_kit.down();
}

void TestConnectFlow::init()
{
    // Each option that a test function sets by itself is set here again. Without that, a wrong
    // password or a kill switch left on by one test would change the course of the next.
    Options &o = Options::instance();
    o.setUsername("vorlen");
    o.setPassword("kitpass");
    o.setProtocol(PROTO_OPENVPN);
    o.setTopology(TOPO_SHARED);
    o.setOpenVpnProtocol(TRANSPORT_UDP);
    o.setOpenVpnPort(OPENVPN_PORT_AUTOMATIC);
    // Port -1 stands for the automatic choice. The window replaces it once it has found the server
    // in its list: connectAndDisconnect() reads 1194 here afterwards, while staleServerSelection()
    // finds -1 unchanged because its server is not in the list.
    o.setSelectedServer({"Kestrel", -1});
    // Protections that change DNS or IPv6 stay off: their helper actions are
    // not confined to the namespace. Routes (the kill switch) are.
    o.setDnsLeaks(false);
    o.setDisableIPv6(false);
    o.setWebRTC(false);
    o.setKillSwitch(false);
    o.setAutoReconnect(false);
    o.setMinimizeToTray(false);
    o.setConnectOnStart(false);
    o.setCheckUpdate(true);
    watcher.reset(new ModalWatcher);
    attempts = 0;
    m_quitCounter->count = 0;
    // These start windows of their own.
    const QByteArray test(QTest::currentTestFunction());
    // There are three cases. Without a window, an ordinary test gets a new one, and the three
    // tests named here get none. A window left by an earlier test is kept, but its server data is
    // refreshed, since setSelectedServer() above has just put the port back to -1.
    if (!w && test != "updateOffer" && test != "helperMissingThenStarted" && test != "notInGroupThenAdded")
        makeWindow();
    else if (w)
        probe(w).updateServerInfo();   // the automatic port becomes a real one again
}

void TestConnectFlow::cleanup()
{
    // Qt Test calls this after a failed check as well, so nothing can be assumed about how far the
    // test came. Each step first asks whether it is needed, and w may be null. The tunnel goes
    // down before the routes are looked at, while the watcher can still answer a dialog.
    if (w && probe(w).connected())
        disconnectTunnel();
    // The "close" and "escape" rows of dropWithKillSwitch() and the "restore" row of
    // dialogClosedWhileHidden() end with the internet still cut. The next test would start without
    // a default route if the cut were left in place.
    if (w && KillSwitch::isActive())
        probe(w).killSwitch()->restore();
    // A non-zero status means the kit's server is down, as when a test fails between its
    // stopServer() and startServer() calls.
    if (m_kit.kit({"status"}) != 0)
        startServer();
    // The onDialog lambdas capture local variables of the finished test by reference, so the
    // watcher must not live on into the next one.
    watcher.reset();
    if (w) {
        // The disconnect a few lines up may itself have raised a popup. Left open, it would make
        // popupShown() true in a following test that expects no popup.
        probe(w).popupConnected()->close();
        probe(w).popupDisconnected()->close();
    }
}

void TestConnectFlow::makeWindow()
{
    // Without this line, reset(new MainWindow) would build the second window while the first one
    // still exists, because the argument is evaluated before the old object is deleted.
    w.reset();
    w.reset(new MainWindow);
    w->show();
    QTRY_VERIFY_WITH_TIMEOUT(probe(w).currentPanel() == probe(w).connectWidget(), 20000);
    QVERIFY(probe(w).trayConnectAction()->isEnabled());
    attempts = 0;
    // The signal hands over the bare text, while connectionLog() has a time stamp before it, so an
    // exact comparison works here. If the wording of that log line changes, attempts stays 0.
    // Windows that tests create without makeWindow() have no such hook and are not counted.
    m_logHook = connect(probe(w).connection(), &Connection::log, this, [this](const QString &line) {
        if (line == QLatin1String("Do connect to OpenVPN"))
            ++attempts;
    });
}

bool TestConnectFlow::trayIconIs(const char *resource) const
{
    // QIcon has no equality operator, so both icons are drawn at 32 pixels and the images
    // compared. Over a first connection the icon goes from :/icon.ico to :/icon2.ico when
    // connected and to :/icon1.ico after the disconnect.
    return probe(w).trayIcon().icon().pixmap(32).toImage() == QIcon(QString::fromLatin1(resource)).pixmap(32).toImage();
}

bool TestConnectFlow::connectTunnel()
{
    // The click leaves the idle state at once, so the wait below cannot end before the attempt has
    // begun. It ends early on failure too, when the window is idle again: a wrong password gives
    // false without using up the 20 seconds. A time-out gives false as well.
    panel()->tbConnect->click();
    (void)QTest::qWaitFor([this] { return probe(w).connected() || probe(w).idle(); }, 20000);
    return probe(w).connected();
}

void TestConnectFlow::disconnectTunnel()
{
    // The window stops being connected before the OpenVPN process has exited, so the wait covers
    // both; a connect right afterwards then starts with no old process around. The result of the
    // wait is dropped, and a test that depends on it checks again.
    // quickReconnectKeepsTheNewAttemptsFace() clicks the button itself because it wants the
    // overlap.
    panel()->tbDisconnect->click();
    (void)QTest::qWaitFor([this] { return !probe(w).connected() && m_kit.clientProcesses("openvpn").isEmpty(); }, 15000);
}

void TestConnectFlow::killClientOpenVPN()
{
    // SIGKILL leaves OpenVPN no chance to say goodbye, so the window sees a drop and not a
    // disconnect. One process is required so that the signal surely hits the current tunnel. A
    // failed check returns from this helper only: the calling test goes on, already marked as
    // failed.
    const QList<qint64> pids = m_kit.clientProcesses("openvpn");
    QCOMPARE(pids.size(), 1);
    QCOMPARE(::kill(pid_t(pids.first()), SIGKILL), 0);
}

void TestConnectFlow::stopServer(int sig, bool waitForIt)
{
    QFile pidFile(m_kit.state() + "/server-udp.pid");
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t server = pid_t(pidFile.readAll().trimmed().toInt());
    // An empty or garbled pid file makes toInt() give 0, and kill(0, sig) would signal the test's
    // own process group. Negative numbers name process groups as well.
    QVERIFY(server > 0);
    QCOMPARE(::kill(server, sig), 0);
    // Callers that go on to connect need the server really gone. serverGoneWhileConnected() passes
    // false, as it times the window's reaction from the signal on, and does this wait later by
    // itself.
    if (waitForIt)
        QTRY_VERIFY(m_kit.kit({"status"}) != 0);
}

void TestConnectFlow::startServer()
{
    // Only the UDP server is started, which matches the TRANSPORT_UDP that init() selects.
    QCOMPARE(m_kit.kit({"start", "udp"}), 0);
}

void TestConnectFlow::connectAndDisconnect()
{
    // Holds only for a window that has never been connected, since a disconnect leaves :/icon1.ico
    // behind. The test is therefore declared first.
    QVERIFY(trayIconIs(":/icon.ico"));
    QCOMPARE(probe(w).trayConnectAction()->text(), QStringLiteral("Connect"));
    // A second after the connect the address is asked for again, and the
    // answer is logged as the bare text.
    QTest::ignoreMessage(QtDebugMsg, "onStartGetIP");
    // ignoreMessage() is also a demand: Qt Test fails the function if the announced message has
    // not come by its end. The test must therefore stay connected for more than a second, which
    // the wait for "00:00:02" further down ensures.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^onIpDetected: [0-9.]+$"));
    QVERIFY(connectTunnel());
    QVERIFY(watcher->boxes.isEmpty());
    QCOMPARE(attempts, 1);
    QVERIFY(trayIconIs(":/icon2.ico"));
    QCOMPARE(probe(w).trayConnectAction()->text(), QStringLiteral("Disconnect"));
    QVERIFY(probe(w).trayConnectAction()->isEnabled());
    QCOMPARE(probe(w).trayIcon().toolTip(), QStringLiteral("VorlenVPN - Connected to Amsterdam, NL"));
    QVERIFY(!panel()->tbDisconnect->isHidden());
    QVERIFY(panel()->tbConnect->isHidden());
    QCOMPARE(panel()->lblState->text(), QStringLiteral("CONNECTED"));
    QVERIFY(popupShown(probe(w).popupConnected()));
    QCOMPARE(probe(w).popupConnected()->connectedToText(), QStringLiteral("Connected to ") + "Amsterdam");
    QVERIFY(!probe(w).idle());
    QVERIFY(!probe(w).connectionLog().isEmpty());
    // Local time first, states in words, never the account name.
    const QStringList log = probe(w).connectionLog();
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Do connect to OpenVPN$")
                 .match(log.first()).hasMatch(), qPrintable(log.first()));
    QVERIFY(!log.filter(QRegularExpression(" State: connected \\(success")).isEmpty());
    QVERIFY(log.filter(">LOG:").isEmpty());
    // The filter is case sensitive: it finds the account name "vorlen" but not "VorlenVPN", so the
    // program's own name may appear in the log.
    QVERIFY(log.filter(QStringLiteral("vorlen")).isEmpty());
    // The automatic port became a real one of the server's files.
    QCOMPARE(Options::instance().selectedServer().port, 1194);
    // The label shows this text for one second only. The macro polls often enough to catch it, but
    // a slow step put in before this line could let the clock run past it, and the comparison
    // would then never succeed.
    QTRY_COMPARE_WITH_TIMEOUT(panel()->lblTime->text(), QStringLiteral("00:00:02"), 5000);

    // The tray entry disconnects exactly as the panel's button does.
    probe(w).trayConnectAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!probe(w).connected(), 15000);
    QVERIFY(probe(w).idle());
    QVERIFY(trayIconIs(":/icon1.ico"));
    QCOMPARE(probe(w).trayConnectAction()->text(), QStringLiteral("Connect"));
    QVERIFY(probe(w).trayConnectAction()->isEnabled());
    QCOMPARE(panel()->lblState->text(), QStringLiteral("DISCONNECTED"));
    QCOMPARE(panel()->lblTime->text(), QStringLiteral("00:00:00"));
    QVERIFY(!panel()->tbConnect->isHidden());
    QVERIFY(popupShown(probe(w).popupDisconnected()));
    QTRY_VERIFY_WITH_TIMEOUT(m_kit.clientProcesses("openvpn").isEmpty(), 10000);
    // That no further attempt follows cannot be waited for as a condition, so the test gives a
    // wrong reconnect half a second to show up before it counts.
    QTest::qWait(500);
    QCOMPARE(attempts, 1);
    QVERIFY(watcher->boxes.isEmpty());
}

void TestConnectFlow::wrongPasswordShowsOnlyTheError()
{
    Options::instance().setPassword("wrong");
    // Automatic reconnect and the kill switch are both on so that each would act if the refused
    // login were taken for a dropped tunnel. The checks below for one attempt and no cut depend on
    // it.
    Options::instance().setAutoReconnect(true);
    Options::instance().setKillSwitch(true);
    // Closed beforehand so that a visible popup later on can only come from this refused login.
    probe(w).popupDisconnected()->close();
    QVERIFY(!connectTunnel());
    QTRY_COMPARE_WITH_TIMEOUT(watcher->texts(), QStringList{"Incorrect username or password"}, 15000);
    QCOMPARE(watcher->boxes.first().title, QStringLiteral("VorlenVPN"));
    QTRY_VERIFY_WITH_TIMEOUT(m_kit.clientProcesses("openvpn").isEmpty(), 10000);
    QTest::qWait(1500);
    QCOMPARE(attempts, 1);              // no reconnect
    QVERIFY(!KillSwitch::isActive());   // no cut
    QVERIFY(!popupShown(probe(w).popupDisconnected()));
    QVERIFY(!popupShown(probe(w).popupConnected()));
    QCOMPARE(watcher->boxes.size(), 1);
    QVERIFY(probe(w).idle());
    QVERIFY(!panel()->tbConnect->isHidden());
    QCOMPARE(probe(w).trayConnectAction()->text(), QStringLiteral("Connect"));
    // The tray can try again at once, and says what happened.
    QVERIFY(probe(w).trayConnectAction()->isEnabled());
    QCOMPARE(probe(w).trayIcon().toolTip(), QStringLiteral("VorlenVPN - Disconnected"));
}

void TestConnectFlow::wrongPasswordPromptsAgain()
{
    // A mistyped password is neither kept nor retried: the next connect asks
    // again with the name filled in, and only an accepted password is stored.
    Options::instance().setUsername(QString());
    Options::instance().setPassword(QString());
    // One entry for each expected prompt: "wrong" goes into the first and "kitpass" into the
    // second. takeFirst() needs a non-empty list, so a flow with more prompts needs more entries
    // here.
    QStringList typed{"wrong", "kitpass"};
    QStringList prefilled;
    watcher->onDialog = [&](QWidget *d) {
        if (d->objectName() != QLatin1String("DialogGetUsername"))
            return;
        auto *user = d->findChild<QLineEdit *>("edUsername");
        auto *pass = d->findChild<QLineEdit *>("edPassword");
        prefilled << user->text() + "/" + pass->text();
        user->setText("vorlen");
        pass->setText(typed.takeFirst());
        d->findChild<QCheckBox *>("cbRememberMe")->setChecked(true);
        d->findChild<QPushButton *>("btnOk")->click();
    };
    QVERIFY(!connectTunnel());
    QTRY_COMPARE_WITH_TIMEOUT(watcher->texts(), QStringList{"Incorrect username or password"}, 15000);
    // "Remember me" was ticked in the prompt, so an empty password shows that it is not stored
    // when it is entered but only after the server has accepted it.
    QVERIFY(Options::instance().password().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(probe(w).trayConnectAction()->isEnabled(), 10000);

    // From the tray, as a user would retry.
    probe(w).trayConnectAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(probe(w).connected(), 20000);
    QCOMPARE(prefilled.size(), 2);
    // Each entry is name, slash, password as the prompt showed them before typing. "vorlen/" thus
    // means that the name was kept from the first try and the password field was empty.
    QCOMPARE(prefilled.last(), QStringLiteral("vorlen/"));
    QCOMPARE(Options::instance().username(), QStringLiteral("vorlen"));
    QCOMPARE(Options::instance().password(), QStringLiteral("kitpass"));
}

void TestConnectFlow::quickReconnectKeepsTheNewAttemptsFace_data()
{
    // Whether the old run's end is made to arrive while the new attempt's
    // protections are still being prepared, before its hand-over: the
    // order a busy machine (or a bench that waits for the old OpenVPN to
    // exit) gives.
    QTest::addColumn<bool>("endDuringPreparation");
    QTest::newRow("as it comes") << false;
    QTest::newRow("old run ends during the preparation") << true;
}

void TestConnectFlow::quickReconnectKeepsTheNewAttemptsFace()
{
    // Connect pressed while the previous OpenVPN is still ending: the new
    // attempt starts when the old run is over, and the old run's end must
    // not reset the panel in the middle of it.
    QFETCH(bool, endDuringPreparation);
    QVERIFY(connectTunnel());
    bool oldRunEnded = false;
    const QMetaObject::Connection ended = connect(Connection::openVPNConnector(), &OpenVPNConnectorQt::disconnected,
                                                  this, [&] { oldRunEnded = true; });
    // The slot writes to the local oldRunEnded, while the connector and this object outlive the
    // function. The guard cuts the connection even when a failed check returns early.
    auto forget = qScopeGuard([&] { disconnect(ended); });
    // Shared: the worker may still be leaving acquire() when the test ends.
    const auto gate = std::make_shared<QSemaphore>();
    // The semaphore starts at 0, so the task posted below blocks the protection queue until
    // someone releases it. The guard does so if a check fails first; otherwise the worker would
    // hang in acquire() for the rest of the run.
    auto open = qScopeGuard([gate] { gate->release(); });
    if (endDuringPreparation)
        probe(w).protections()->post([gate] { gate->acquire(); });
    else
        open.dismiss();

    // No event loop runs between the two clicks, so the second one reaches the window while the
    // old OpenVPN is still ending. The label checked next still shows the old run's end state.
    panel()->tbDisconnect->click();
    panel()->tbConnect->click();
    QCOMPARE(panel()->lblState->text(), QStringLiteral("DISCONNECTED"));
    bool stayedConnecting = true;
    auto connecting = [&] {
        // The &= keeps a single bad sample: once the window was idle or the connecting button
        // hidden, the flag stays false, however the panel looks later.
        stayedConnecting &= !probe(w).idle() && !panel()->tbConnecting->isHidden();
    };
    if (endDuringPreparation) {
        // Delivered to the window's connection before this test's slot.
        QVERIFY(QTest::qWaitFor([&] { connecting(); return oldRunEnded; }, 15000));
        QVERIFY(stayedConnecting);
        QCOMPARE(attempts, 1);   // still held before the hand-over
        QVERIFY(trayIconIs(":/icon1.ico"));
        QCOMPARE(probe(w).trayConnectAction()->text(), QStringLiteral("Connect"));
        gate->release();
        open.dismiss();
    }
    // The sample is taken only while the window is not connected. Success hides the connecting
    // button, so a sample after it would wrongly clear stayedConnecting.
    const bool up = QTest::qWaitFor([&] {
        if (probe(w).connected())
            return true;
        connecting();
        return false;
    }, 20000);
    QVERIFY(up);
    QVERIFY(stayedConnecting);
    // One attempt from connectTunnel() and one from the second click. A third would mean that the
    // old run's end had started a connection of its own.
    QCOMPARE(attempts, 2);
    QCOMPARE(probe(w).trayConnectAction()->text(), QStringLiteral("Disconnect"));
    QCOMPARE(panel()->lblState->text(), QStringLiteral("CONNECTED"));
    QCOMPARE(m_kit.clientProcesses("openvpn").size(), 1);
    QVERIFY(watcher->boxes.isEmpty());
}

void TestConnectFlow::dialogClosedWhileHidden_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("credentials prompt cancelled from the tray") << "prompt";
    QTest::newRow("error box closed") << "error";
    QTest::newRow("restore-internet dialog closed") << "restore";
}

void TestConnectFlow::dialogClosedWhileHidden()
{
    // Hidden as minimise-to-tray leaves it, the window is no visible window
    // for Qt: closing any dialog then must not end the program.
    QFETCH(QString, dialog);
    int dialogs = 0;
    watcher->onDialog = [&](QWidget *d) {
        ++dialogs;
        if (d->objectName() == QLatin1String("DialogGetUsername"))
            d->findChild<QPushButton *>("btnCancel")->click();
        else
            QTest::keyClick(d, Qt::Key_Escape);
    };
    // The restore dialog needs a tunnel that drops, so this row connects while the window is still
    // shown. The other two only prepare bad credentials, and their connect comes from the tray
    // after the window is hidden.
    if (dialog == QLatin1String("restore")) {
        Options::instance().setKillSwitch(true);
        QVERIFY(connectTunnel());
    } else if (dialog == QLatin1String("prompt")) {
        Options::instance().setPassword(QString());
    } else {
        Options::instance().setPassword("wrong");
    }
    w->hide();

    if (dialog == QLatin1String("restore"))
        killClientOpenVPN();
    else
        probe(w).trayConnectAction()->trigger();
    // Each row must raise one thing in all, counted in one of two places: the prompt and the
    // restore dialog reach onDialog and give 1 + 0, the error box is recorded by the watcher and
    // gives 0 + 1.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs + watcher->boxes.size(), 1, 15000);
    // Qt ends a program through the event loop after its last visible window closes, so a wrong
    // quit needs a moment to reach the counter.
    QTest::qWait(300);
    QCOMPARE(quits(), 0);
    QVERIFY(probe(w).trayIcon().isVisible());
    QVERIFY(probe(w).idle());
    if (dialog == QLatin1String("restore"))
        QVERIFY(KillSwitch::isActive());   // still guarding: nothing gave the internet back
    // The window is shared with the tests that follow, and they expect it on the screen.
    w->showNormal();
}

void TestConnectFlow::dropWithAutoReconnect_data()
{
    QTest::addColumn<bool>("reconnectFails");
    QTest::newRow("reconnect succeeds") << false;
    QTest::newRow("reconnect fails, no further attempt") << true;
}

void TestConnectFlow::dropWithAutoReconnect()
{
    QFETCH(bool, reconnectFails);
    Options::instance().setAutoReconnect(true);
    QVERIFY(connectTunnel());
    QCOMPARE(attempts, 1);
    // The password is changed after the first connection is up, so the server refuses the
    // reconnect only.
    if (reconnectFails)
        Options::instance().setPassword("wrong");
    probe(w).popupDisconnected()->close();
    killClientOpenVPN();

    if (!reconnectFails) {
        QTRY_COMPARE_WITH_TIMEOUT(attempts, 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(probe(w).connected(), 20000);
        QVERIFY(watcher->boxes.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(watcher->texts(), QStringList{"Incorrect username or password"}, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_kit.clientProcesses("openvpn").isEmpty(), 10000);
        // Leaves time for a third attempt, which would raise the count checked below from 2 to 3.
        QTest::qWait(2000);
        QVERIFY(!probe(w).connected());
        QVERIFY(probe(w).idle());
    }
    QCOMPARE(attempts, 2);
    // A drop is not a disconnect the user asked for: no disconnected popup.
    QVERIFY(!popupShown(probe(w).popupDisconnected()));
}

void TestConnectFlow::dropWithKillSwitch_data()
{
    QTest::addColumn<QString>("choice");   // a button's object name, or "escape"
    QTest::addColumn<bool>("stillCut");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("reconnects");

    QTest::newRow("close") << "btnClose" << true
                           << QStringList{"Internet will be restored after exiting the program."} << false;
    QTest::newRow("restore") << "btnRestore" << false << QStringList{} << false;
    QTest::newRow("restore and reconnect") << "btnRestoreAndReconnect" << false << QStringList{} << true;
    QTest::newRow("escape keeps the internet cut") << "escape" << true << QStringList{} << false;
}

void TestConnectFlow::dropWithKillSwitch()
{
    QFETCH(QString, choice);
    QFETCH(bool, stillCut);
    QFETCH(QStringList, boxes);
    QFETCH(bool, reconnects);

    Options::instance().setKillSwitch(true);
    Options::instance().setAutoReconnect(true);   // the dialog decides, not this
    QVERIFY(connectTunnel());
    int dialogs = 0;
    bool cutWhileAsking = false;
    // The cut is read before the button is pressed, because pressing "restore" lifts it. Reading
    // it after the dialog would not show whether the internet was cut during the question.
    watcher->onDialog = [&](QWidget *d) {
        if (d->objectName() != QLatin1String("DialogRestoreInternet"))
            return;
        ++dialogs;
        cutWhileAsking = KillSwitch::isActive();
        if (choice == QLatin1String("escape"))
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->findChild<QPushButton *>(choice)->click();
    };
    killClientOpenVPN();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs, 1, 15000);
    QVERIFY(cutWhileAsking);
    if (reconnects) {
        QTRY_VERIFY_WITH_TIMEOUT(probe(w).connected(), 20000);
        QCOMPARE(attempts, 2);
    } else {
        // Nothing is expected to happen in these rows, so a fixed wait gives an automatic
        // reconnect the time to show itself. Auto reconnect is on, and only the dialog's answer
        // holds it back.
        QTest::qWait(1500);
        QCOMPARE(attempts, 1);
        QVERIFY(!probe(w).connected());
    }
    QCOMPARE(KillSwitch::isActive(), stillCut);
    QCOMPARE(watcher->texts(), boxes);
    QCOMPARE(dialogs, 1);
    QVERIFY(!popupShown(probe(w).popupDisconnected()));
}

void TestConnectFlow::serverGoneWhileConnected_data()
{
    QTest::addColumn<bool>("serverBack");
    QTest::newRow("server back: the same session goes on") << true;
    QTest::newRow("server away past the bound: a drop, then the reconnect") << false;
}

// OpenVPN loses its server and reconnects inside its run: the window says
// so at once (panel, strip, tray), the time stops; the server back brings
// the connected face and a running time; past the bound it is a drop.
void TestConnectFlow::serverGoneWhileConnected()
{
    QFETCH(bool, serverBack);
    // Auto reconnect serves both rows. With the server back in time no new attempt may start, and
    // attempts stays 1; past the bound the loss counts as a drop, and the reconnect makes it 2.
    Options::instance().setAutoReconnect(true);
    QVERIFY(connectTunnel());
    // Closed now so that the last check can tell a second "connected" popup from the one that the
    // first connection raised.
    probe(w).popupConnected()->close();
    QElapsedTimer clock;
    clock.start();
    stopServer(SIGTERM, false);   // its exit notification tells the client at once
    QTRY_VERIFY_WITH_TIMEOUT(probe(w).reconnecting(), 10000);
    qInfo("the window shows reconnecting %lld ms after the server went", clock.elapsed());
    // The wait that stopServer() left out. The kit must see its server as gone before
    // startServer() is called below.
    QTRY_VERIFY(m_kit.kit({"status"}) != 0);
    QVERIFY(!panel()->tbConnecting->isHidden());
    QVERIFY(panel()->tbDisconnect->isHidden());
    QCOMPARE(panel()->tbConnecting->title(), QStringLiteral("Reconnecting..."));
    QCOMPARE(panel()->lblState->text(), QStringLiteral("RECONNECTING..."));
    QCOMPARE(probe(w).trayIcon().toolTip(), QStringLiteral("VorlenVPN - Reconnecting to Amsterdam, NL..."));
    QVERIFY(!probe(w).connectTimer().isActive());
    // Reconnecting is a state within connected: both hold at once, though the connected time
    // stands still. Code that asks only connected() therefore cannot tell that the server is away.
    QVERIFY(probe(w).connected());
    QVERIFY(probe(w).reconnectBound().isActive());
    QCOMPARE(attempts, 1);

    if (!serverBack) {
        // The bound, shortened here: what follows is the drop's flow.
        probe(w).reconnectBound().start(500);
        QTRY_COMPARE_WITH_TIMEOUT(attempts, 2, 15000);
        QVERIFY(!probe(w).reconnecting());
        QCOMPARE(panel()->tbConnecting->title(), QStringLiteral("Connecting..."));
    }
    // In the row without the server this comes after the second attempt has begun, so that attempt
    // starts with nobody answering and has to last until the server is there.
    startServer();
    // connected() alone proves nothing in the first row, where it has been true throughout. The
    // visible disconnect button shows that the connected face has returned.
    QTRY_VERIFY_WITH_TIMEOUT(probe(w).connected() && !panel()->tbDisconnect->isHidden(), 30000);
    QVERIFY(!probe(w).reconnecting());
    QCOMPARE(panel()->lblState->text(), QStringLiteral("CONNECTED"));
    QCOMPARE(panel()->tbConnecting->title(), QStringLiteral("Connecting..."));
    QCOMPARE(probe(w).trayIcon().toolTip(), QStringLiteral("VorlenVPN - Connected to Amsterdam, NL"));
    QVERIFY(probe(w).connectTimer().isActive());
    QCOMPARE(attempts, serverBack ? 1 : 2);
    // The same session: no second "connected" popup.
    if (serverBack)
        QVERIFY(!popupShown(probe(w).popupConnected()));
}

void TestConnectFlow::cancelWhileConnecting()
{
    Options::instance().setAutoReconnect(true);
    // With no server to answer, the attempt stays in the connecting state long enough to be
    // cancelled.
    stopServer();
    panel()->tbConnect->click();
    QVERIFY(!probe(w).idle());
    QVERIFY(!panel()->tbCancelConnecting->isHidden());
    QVERIFY(!probe(w).trayConnectAction()->isEnabled());
    // Waiting for the process makes the cancel meet a running OpenVPN, which it then has to end,
    // and not merely an attempt still being prepared.
    QTRY_VERIFY_WITH_TIMEOUT(!m_kit.clientProcesses("openvpn").isEmpty(), 10000);
    QTest::qWait(1000);
    QVERIFY(!probe(w).connected());

    panel()->tbCancelConnecting->click();
    QVERIFY(probe(w).idle());
    QVERIFY(w->isEnabled());
    QVERIFY(!panel()->tbConnect->isHidden());
    QVERIFY(probe(w).trayConnectAction()->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QTRY_VERIFY_WITH_TIMEOUT(m_kit.clientProcesses("openvpn").isEmpty(), 10000);
    // The server is brought back before the wait, so a reconnect that should not happen would
    // succeed and be seen in connected(), not just fail quietly.
    startServer();
    QTest::qWait(1500);
    QCOMPARE(attempts, 1);   // never reconnects
    QVERIFY(!probe(w).connected());
    QVERIFY(!popupShown(probe(w).popupDisconnected()));
    QVERIFY(!popupShown(probe(w).popupConnected()));
    QVERIFY(watcher->boxes.isEmpty());
}

void TestConnectFlow::quit_data()
{
    QTest::addColumn<bool>("tunnel");
    QTest::addColumn<bool>("fromTray");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("cutOff");   // a drop with the kill switch left the internet cut

    QTest::newRow("tray quit, tunnel up, No keeps it") << true << true << int(QMessageBox::No) << false;
    QTest::newRow("caption close, tunnel up, Yes ends") << true << false << int(QMessageBox::Yes) << false;
    // The answer is No although no question is expected. If one came after all, the program would
    // stay open and quits() would never reach 1.
    QTest::newRow("no tunnel never asks") << false << true << int(QMessageBox::No) << false;
    QTest::newRow("internet cut: the quit gives it back") << false << false << int(QMessageBox::No) << true;
}

void TestConnectFlow::quit()
{
    QFETCH(bool, tunnel);
    QFETCH(bool, fromTray);
    QFETCH(int, answer);
    QFETCH(bool, cutOff);

    // Builds the state "dropped, internet still cut": the tunnel is killed and the dialog closed
    // without restoring. An empty list of default routes confirms the cut in the routing table
    // itself, beyond the kill switch's own flag.
    if (cutOff) {
        Options::instance().setKillSwitch(true);
        QVERIFY(connectTunnel());
        watcher->onDialog = [](QWidget *d) {
            if (d->objectName() == QLatin1String("DialogRestoreInternet"))
                d->findChild<QPushButton *>("btnClose")->click();
        };
        killClientOpenVPN();
        QTRY_COMPARE_WITH_TIMEOUT(watcher->texts(), QStringList{"Internet will be restored after exiting the program."}, 15000);
        QVERIFY(KillSwitch::isActive());
        QVERIFY(KillSwitch::parseRoutePrint(platform::routePrintDefaults()).isEmpty());
        // The box about restoring the internet belongs to the preparation. It is removed so that
        // the check for no boxes below speaks of the quit alone.
        watcher->boxes.clear();
    }
    if (tunnel)
        QVERIFY(connectTunnel());
    watcher->answer = QMessageBox::StandardButton(answer);
    // Hidden on purpose for both ways of quitting: with a tunnel up, the question has to bring the
    // window back first, and the No row then checks that it stays visible.
    w->hide();
    if (fromTray)
        probe(w).onTrayMenuQuit();
    else
        probe(w).onCaptionClose();

    if (!tunnel) {
        QVERIFY(watcher->boxes.isEmpty());
        QVERIFY(!w->isVisible());
        QTRY_COMPARE(quits(), 1);
    } else {
        QCOMPARE(watcher->boxes.size(), 1);
        QCOMPARE(watcher->boxes.first().title, QStringLiteral("Exit"));
        QCOMPARE(watcher->boxes.first().text, QStringLiteral("VPN connection is active. Disconnect and exit?"));
        if (answer == QMessageBox::No) {
            QVERIFY(w->isVisible());   // shown first, and stays
            QTest::qWait(500);
            QVERIFY(probe(w).connected());
            QCOMPARE(m_kit.clientProcesses("openvpn").size(), 1);
            // Asked again at the next close while the tunnel is up.
            probe(w).onCaptionClose();
            QCOMPARE(watcher->boxes.size(), 2);
            QCOMPARE(quits(), 0);
            // Leaves with the tunnel up and the window alive; cleanup() disconnects it.
            return;
        }
        QVERIFY(!w->isVisible());
        QTRY_COMPARE(quits(), 1);
    }
    // The program's quit comes once the tunnel is down and the protections
    // have undone their changes (off the GUI thread, so the clean-up at
    // aboutToQuit finds nothing left to wait for).
    QVERIFY(m_kit.clientProcesses("openvpn").isEmpty());
    QVERIFY(!KillSwitch::isActive());
    QCOMPARE(KillSwitch::parseRoutePrint(platform::routePrintDefaults()).isEmpty(), false);
    // The program has quit as far as this window is concerned, so it is destroyed here and init()
    // builds a fresh one. The check after it shows that the destructor has left no OpenVPN behind.
    w.reset();
    QVERIFY(m_kit.clientProcesses("openvpn").isEmpty());
}

void TestConnectFlow::credentialsPrompt_data()
{
    QTest::addColumn<QString>("how");   // "remember", "once", "cancel"
    QTest::newRow("remember me") << "remember";
    QTest::newRow("this connection only") << "once";
    QTest::newRow("cancelled") << "cancel";
}

void TestConnectFlow::credentialsPrompt()
{
    QFETCH(QString, how);
    Options::instance().setUsername(QString());
    Options::instance().setPassword(QString());
    int prompts = 0;
    watcher->onDialog = [&](QWidget *d) {
        if (d->objectName() != QLatin1String("DialogGetUsername"))
            return;
        ++prompts;
        if (how == QLatin1String("cancel")) {
            d->findChild<QPushButton *>("btnCancel")->click();
            return;
        }
        d->findChild<QLineEdit *>("edUsername")->setText("vorlen");
        d->findChild<QLineEdit *>("edPassword")->setText("kitpass");
        d->findChild<QCheckBox *>("cbRememberMe")->setChecked(how == QLatin1String("remember"));
        d->findChild<QPushButton *>("btnOk")->click();
    };

    if (how == QLatin1String("cancel")) {
        panel()->tbConnect->click();
        // The prompt is modal and the click returns only after it has been answered, so the
        // results can be checked at once without waiting.
        QCOMPARE(prompts, 1);
        QVERIFY(probe(w).idle());
        QVERIFY(!panel()->tbConnect->isHidden());
        QCOMPARE(attempts, 0);
        return;
    }
    QVERIFY(connectTunnel());
    QCOMPARE(prompts, 1);
    const bool remembered = how == QLatin1String("remember");
    QCOMPARE(Options::instance().username(), remembered ? QStringLiteral("vorlen") : QString());
    QCOMPARE(Options::instance().password(), remembered ? QStringLiteral("kitpass") : QString());
    disconnectTunnel();
    QVERIFY(connectTunnel());
    // The second connection tells the rows apart: stored credentials are used without asking and
    // the count stays 1, while those given for one connection are gone after the disconnect, which
    // makes it 2.
    QCOMPARE(prompts, remembered ? 1 : 2);
}

void TestConnectFlow::reconnectAsksAgainWithoutStoredCredentials()
{
    Options::instance().setAutoReconnect(true);
    Options::instance().setUsername(QString());
    Options::instance().setPassword(QString());
    int prompts = 0;
    watcher->onDialog = [&](QWidget *d) {
        if (d->objectName() != QLatin1String("DialogGetUsername"))
            return;
        ++prompts;
        d->findChild<QLineEdit *>("edUsername")->setText("vorlen");
        d->findChild<QLineEdit *>("edPassword")->setText("kitpass");
        d->findChild<QCheckBox *>("cbRememberMe")->setChecked(false);
        d->findChild<QPushButton *>("btnOk")->click();
    };
    QVERIFY(connectTunnel());
    QCOMPARE(prompts, 1);
    killClientOpenVPN();
    // An automatic reconnect counts as a new connection here: credentials given without "remember
    // me" do not outlast the drop, so the prompt comes a second time before the second attempt.
    QTRY_COMPARE_WITH_TIMEOUT(prompts, 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(probe(w).connected(), 20000);
    QCOMPARE(attempts, 2);
    QVERIFY(Options::instance().password().isEmpty());
}

void TestConnectFlow::minimizeAfterConnecting()
{
    Options::instance().setMinimizeToTray(true);
    QVERIFY(connectTunnel());
    QTRY_VERIFY(w->isMinimized());
    w->showNormal();
    QVERIFY(w->isVisible());
}

void TestConnectFlow::connectedTimeWraps()
{
    // The connected time is a time of day: past 24 hours it starts over.
    probe(w).timeConnected() = QTime(23, 59, 58);
    // The ticks are called by hand, without a tunnel, so no real time passes. From 23:59:58 the
    // first gives 23:59:59, the second wraps to 00:00:00 and the third goes on to 00:00:01.
    probe(w).onConnectTimer();
    QCOMPARE(panel()->lblTime->text(), QStringLiteral("23:59:59"));
    probe(w).onConnectTimer();
    QCOMPARE(panel()->lblTime->text(), QStringLiteral("00:00:00"));
    probe(w).onConnectTimer();
    QCOMPARE(panel()->lblTime->text(), QStringLiteral("00:00:01"));
}

void TestConnectFlow::dialUpErrorReturnsToIdle()
{
    // The dial-up layer fails inside doConnect(): the panel must still end idle.
    Options::instance().setProtocol(PROTO_PPTP);
    panel()->tbConnect->click();
    QTRY_COMPARE(watcher->texts(), QStringList{"Unable to find device with VPN PPTP"});
    QVERIFY(probe(w).idle());
    QVERIFY(!panel()->tbConnect->isHidden());
    QVERIFY(panel()->tbConnecting->isHidden());
    QCOMPARE(panel()->lblState->text(), QStringLiteral("DISCONNECTED"));
    QCOMPARE(probe(w).trayConnectAction()->text(), QStringLiteral("Connect"));
    // The attempts counter knows the OpenVPN log line only, so the log itself is searched to show
    // that the PPTP connect was really tried.
    QVERIFY(!probe(w).connectionLog().filter(QRegularExpression(" Do connect to PPTP$")).isEmpty());
}

void TestConnectFlow::supportTicketCarriesTheLog()
{
    QVERIFY(connectTunnel());
    disconnectTunnel();
    const QStringList log = probe(w).connectionLog();
    // A connection and its end write several lines. Without this check, an empty log would match
    // an empty field in the ticket and prove nothing.
    QVERIFY(log.size() > 3);
    // The site may already hold tickets from other tests, so the count is compared with the one
    // before and last() picks the new one.
    const int before = m_site.ticketBodies().size();
    watcher->onDialog = [](QWidget *d) {
        if (d->objectName() != QLatin1String("DialogSupport"))
            return;
        d->findChild<QLineEdit *>("edSubject")->setText("Tunnel drops");
        d->findChild<QPlainTextEdit *>("edText")->setPlainText("Every hour.");
        d->findChild<QPushButton *>("btnOk")->click();
    };
    probe(w).onMenuSupport();
    QCOMPARE(watcher->texts(), QStringList{"Ticket successfully sent. Thank you."});
    QCOMPARE(m_site.ticketBodies().size(), before + 1);
    const QJsonObject ticket = QJsonDocument::fromJson(m_site.ticketBodies().last()).object();
    QCOMPARE(ticket.value("VPNLogs").toString(), log.join('\n'));
    QCOMPARE(ticket.value("username").toString(), QStringLiteral("vorlen"));
    QCOMPARE(ticket.value("deptid").toInt(), 1);
    QVERIFY(!m_site.ticketBodies().last().contains("kitpass"));
}

void TestConnectFlow::settingsRecheckFollowsTheProtocol()
{
    QString protocol;
    // The lambda holds protocol by reference and reads it when the dialog opens, so one hook
    // serves both calls: each assignment below sets what the next dialog will choose.
    watcher->onDialog = [&](QWidget *d) {
        if (d->objectName() != QLatin1String("DialogSettings"))
            return;
        d->findChild<QComboBox *>("cbProtocol")->setCurrentText(protocol);
        d->findChild<QPushButton *>("btnOk")->click();
    };
    protocol = "SSTP";
    probe(w).onMenuSettings();
    QCOMPARE(Options::instance().protocol(), int(PROTO_SSTP));
    // Kestrel was selected before. With the protocol changed to SSTP the selection has to move to
    // Wren, the entry added for it in initTestCase(), and the change back to OpenVPN returns it to
    // Kestrel.
    QCOMPARE(Options::instance().selectedServer().hostname, QStringLiteral("Wren"));
    QCOMPARE(panel()->lblProtocol->text(), QStringLiteral("SSTP"));
    QCOMPARE(panel()->lblTopology->text(), QStringLiteral("SHARED"));

    protocol = "OpenVPN";
    probe(w).onMenuSettings();
    QCOMPARE(Options::instance().selectedServer().hostname, QStringLiteral("Kestrel"));
    QCOMPARE(panel()->lblProtocol->text(), QStringLiteral("OPENVPN - 256 BIT"));

    // While connected the connection group is locked; the server stays.
    QVERIFY(connectTunnel());
    // Starts as true so that the test also fails if the settings dialog never opens and the lambda
    // never reads the group.
    bool groupEnabled = true;
    watcher->onDialog = [&](QWidget *d) {
        if (d->objectName() != QLatin1String("DialogSettings"))
            return;
        groupEnabled = d->findChild<QWidget *>("groupBox_2")->isEnabled();
        d->findChild<QPushButton *>("btnOk")->click();
    };
    probe(w).onMenuSettings();
    QVERIFY(!groupEnabled);
    QVERIFY(probe(w).connected());
    QCOMPARE(Options::instance().selectedServer().hostname, QStringLiteral("Kestrel"));
}

void TestConnectFlow::staleServerSelection()
{
    // A stored server the list no longer has: its name is shown, and the
    // connect button does nothing.
    Options::instance().setSelectedServer({"Gone", -1});
    probe(w).updateServerInfo();
    QCOMPARE(panel()->tbConnect->subtitle(), QStringLiteral("Gone"));
    QCOMPARE(Options::instance().selectedServer().port, -1);   // no file for it
    panel()->tbConnect->click();
    QTest::qWait(300);
    QVERIFY(probe(w).idle());
    QVERIFY(!panel()->tbConnect->isHidden());
    QCOMPARE(attempts, 0);
    QVERIFY(watcher->boxes.isEmpty());
}

void TestConnectFlow::trayAndWindow()
{
    const struct { QSystemTrayIcon::ActivationReason reason; bool shows; } rows[] = {
        {QSystemTrayIcon::Trigger, true},
        {QSystemTrayIcon::DoubleClick, true},
        {QSystemTrayIcon::Context, false},
        {QSystemTrayIcon::MiddleClick, false},
    };
    for (const auto &row : rows) {
        w->hide();
        probe(w).onTrayActivated(row.reason);
        QCOMPARE(w->isVisible(), row.shows);
    }
    w->hide();
    probe(w).onTrayMenuShow();
    QVERIFY(w->isVisible());

    // Without a system tray, minimising must not hide the window: nothing
    // would bring it back.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    w->showMinimized();
    QTest::qWait(100);
    QVERIFY(w->isVisible());
    w->showNormal();
}

void TestConnectFlow::menuDialogs()
{
    // One connection and its end, so that the log dialog and the comparison below have lines to
    // show.
    QVERIFY(connectTunnel());
    disconnectTunnel();
    QStringList shownLog;
    QString about;
    watcher->onDialog = [&](QWidget *d) {
        if (d->objectName() == QLatin1String("ShowLog")) {
            shownLog = d->findChild<QTextBrowser *>("textBrowser")->toPlainText().split('\n');
            d->findChild<QPushButton *>("btnOk")->click();
        } else if (d->objectName() == QLatin1String("DialogAbout")) {
            about = d->findChild<QLabel *>("lblVersion")->text();
            d->findChild<QPushButton *>("pushButton")->click();
        } else if (d->objectName() == QLatin1String("DialogFeedback")) {
            d->findChild<QPlainTextEdit *>("edText")->setPlainText("Works well.");
            d->findChild<QPushButton *>("btnOk")->click();
        }
    };
    probe(w).onMenuConnectionLog();
    QStringList expected;
    // The text browser's content is split at line feeds, so a log line that ends in its own line
    // break must lose it first: "text" followed by a carriage return and line feed is compared as
    // "text".
    for (const QString &line : probe(w).connectionLog())
        expected << QString(line).remove(QRegularExpression("[\\r\\n]+$"));
    QCOMPARE(shownLog, expected);
    probe(w).onMenuAbout();
    QCOMPARE(about, QStringLiteral("VorlenVPN, Version 1.12"));
    const int before = m_site.ticketBodies().size();
    probe(w).onMenuFeedback();
    QCOMPARE(watcher->texts(), QStringList{"Feedback successfully sent. Thank you."});
    QCOMPARE(m_site.ticketBodies().size(), before + 1);
    const QJsonObject feedback = QJsonDocument::fromJson(m_site.ticketBodies().last()).object();
    // The whole object is compared, so a field too many fails as well: feedback carries no
    // connection log, unlike a support ticket, and goes to department 9 and not 1.
    QCOMPARE(feedback, (QJsonObject{{"command", "openticket"}, {"username", "vorlen"}, {"deptid", 9},
                                    {"subject", "VorlenVPN Client Feedback"}, {"message", "Works well."}}));
}

void TestConnectFlow::updateOffer_data()
{
    QTest::addColumn<QString>("action");   // "download", "skip"
    QTest::newRow("download opens the download page") << "download";
    QTest::newRow("skip, do not show again") << "skip";
}

void TestConnectFlow::updateOffer()
{
    // On Linux the program comes as a package: the offer sends the user to
    // the download page and never fetches the Windows installer.
    QFETCH(QString, action);

    // The offer is made while the program starts, so the shared window has to go and a new one
    // must be built after the site holds the new version document.
    w.reset();
    serveKit();
    const int downloadsBefore = m_site.requestCount("/downloads/VorlenVPNInstaller.exe");
    // The offered 1.5 is newer than the running 1.12 because versions are compared as decimal
    // numbers, 1.50 against 1.12. Compared part by part, 5 would be lower than 12 and no offer
    // would come.
    m_site.setContent("version", QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vorlenvpn>\n  <version>2</version>\n"
        "  <appver>1.5</appver>\n  <appAddress>%1</appAddress>\n  <packageAddress>%2</packageAddress>\n"
        "</vorlenvpn>\n").arg(m_site.url("installer"), m_site.url("package")).toUtf8());
    m_site.setContent("installer", "#!/bin/sh\nexit 0\n");
    Options::instance().setConnectOnStart(true);
    Options::instance().setPassword("wrong");   // a connect on start fails fast

    UrlRecorder browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    // Declared after the recorder, so it runs before the recorder is destroyed, and Qt is not left
    // with a handler that points to a dead object.
    auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });

    QString offerText;
    bool progressShown = false;
    watcher->onDialog = [&](QWidget *d) {
        if (d->objectName() == QLatin1String("DialogUpdateAvailable")) {
            offerText = d->findChild<QLabel *>("label")->text();
            d->findChild<QCheckBox *>("cbSkip")->setChecked(action == QLatin1String("skip"));
            d->findChild<QPushButton *>(action == QLatin1String("skip") ? "btnSkip" : "btnDownload")->click();
        } else if (d->objectName() == QLatin1String("DialogDownloadUpdate")) {
            // The progress dialog is not expected. If it does appear it is noted and closed, so
            // the test fails at its check and does not hang in a modal dialog.
            progressShown = true;
            d->findChild<QPushButton *>("pushButton")->click();
        }
    };
    w.reset(new MainWindow);
    w->show();
    QTRY_VERIFY_WITH_TIMEOUT(probe(w).currentPanel() == probe(w).connectWidget(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!offerText.isEmpty(), 10000);
    QCOMPARE(offerText, QStringLiteral("New version 1.5 available. Download and install it?"));
    // Start-up goes on: the connect on start follows the offer.
    QTRY_VERIFY_WITH_TIMEOUT(watcher->texts().contains("Incorrect username or password"), 20000);
    QCOMPARE(watcher->texts(), QStringList{"Incorrect username or password"});
    QVERIFY(w->isVisible());
    QVERIFY(!progressShown);
    QCOMPARE(m_site.requestCount("/downloads/VorlenVPNInstaller.exe"), downloadsBefore);
    const QList<QUrl> expected = action == QLatin1String("download")
        ? QList<QUrl>{QUrl(ServiceEndpoints::serviceUrl() + "/download")} : QList<QUrl>{};
    QCOMPARE(browser.opened, expected);
    QCOMPARE(Options::instance().checkUpdate(), action != QLatin1String("skip"));
    // Leaves no window, so the next init() starts one with ordinary options.
    w.reset();
}

QTEST_MAIN(TestConnectFlow)

void TestConnectFlow::helperMissingThenStarted_data()
{
    QTest::addColumn<bool>("inTray");
    QTest::newRow("window shown") << false;
    QTest::newRow("window in the tray") << true;
}

void TestConnectFlow::helperMissingThenStarted()
{
    // The program starts while no helper runs, says how to start it, stays
    // open, and once the service is there the user's next Connect connects.
    QFETCH(bool, inTray);
    w.reset();
    serveKit();
    m_kit.stopHelper();
    // The start the program tries fails as on a machine without the unit,
    // and never reaches this machine's systemd.
    QTemporaryDir bin;
    QFile systemctl(bin.filePath("systemctl"));
    QVERIFY(systemctl.open(QIODevice::WriteOnly));
    // Called as "systemctl start vorlen-helper.service", the script gets the unit's name as its
    // second argument, prints that it was not found and ends with status 5.
    systemctl.write("#!/bin/sh\necho \"Failed to start $2: Unit $2 not found.\" >&2\nexit 5\n");
    systemctl.close();
    QVERIFY(systemctl.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // Put in front of the old search path, the directory makes the script win over the real
    // systemctl while other programs are still found.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    // Runs on an early return too, so later tests get back the search path and a helper. The
    // socket's presence tells whether the test has already started the helper again.
    auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        QString error;
        if (!QFileInfo::exists(m_kit.helperSocket()))
            m_kit.startHelper(&error);
        w.reset();   // the next test gets a window of its own
    });

    w.reset(new MainWindow);
    w->show();
    if (inTray)
        w->hide();   // as minimise-to-tray leaves it
    QTRY_COMPARE_WITH_TIMEOUT(watcher->boxes.size(), 1, 20000);
    const QString told = watcher->texts().first();
    QVERIFY2(told.contains("is not running") && told.contains("systemctl start vorlen-helper.service"),
             qPrintable(told));
    QTRY_VERIFY_WITH_TIMEOUT(probe(w).currentPanel() == probe(w).connectWidget(), 20000);
    QTest::qWait(300);
    // The box was closed with no other window visible in the tray row, a point where Qt would by
    // default end the program.
    QCOMPARE(quits(), 0);
    QVERIFY(probe(w).trayIcon().isVisible());
    QCOMPARE(w->isVisible(), !inTray);

    QString error;
    QVERIFY2(m_kit.startHelper(&error), qPrintable(error));
    if (inTray)
        probe(w).trayConnectAction()->trigger();
    else
        panel()->tbConnect->click();
    // The wait ends on idle as well, so a refused connect fails at the next line at once and not
    // after 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(probe(w).connected() || probe(w).idle(), 20000);
    QVERIFY(probe(w).connected());
    QCOMPARE(watcher->boxes.size(), 1);
    QCOMPARE(quits(), 0);
    disconnectTunnel();
}

void TestConnectFlow::notInGroupThenAdded()
{
    // The program as a user outside the helper's group: it says which group
    // to join, naming the user, and stays open. Once added, the user logs in
    // again (a new process holds the group) and the program connects.
    w.reset();
    // Two accounts are needed: the first only lends its group to the helper, so the second, which
    // runs the program, is certain to be outside that group at the start.
    testenv::ThrowawayUser owner(QStringLiteral("vfgo"));   // its own group is the helper's
    testenv::ThrowawayUser user(QStringLiteral("vfgu"));
    QVERIFY(owner.isValid() && user.isValid());
    const QString group = owner.name();
    QString error;
    QVERIFY2(m_kit.startHelper(&error, {"--group", group}), qPrintable(error));
    // Declared after the two accounts, so it runs before they are destroyed: the OpenVPN started
    // for the user ends first. No window of this process owns that tunnel, so cleanup() would not
    // take it down.
    auto restore = qScopeGuard([&] {
        for (const qint64 pid : m_kit.clientProcesses("openvpn"))
            ::kill(pid_t(pid), SIGTERM);
        const bool ended = QTest::qWaitFor([&] { return m_kit.clientProcesses("openvpn").isEmpty(); }, 10000);
        // The helper comes back for the tests after this one either way.
        QString e;
        const bool restarted = m_kit.startHelper(&e);
        QVERIFY2(ended, "the user's OpenVPN did not end on SIGTERM");
        QVERIFY2(restarted, qPrintable(e));
    });
    // Read, write and enter for the owner, read and enter for everybody else. The throwaway user
    // must be able to pass through the kit's directory to reach the socket.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                      | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(m_kit.tempPath(), open));   // down to the helper's socket

    // The user's own home, settings and trust in the site.
    QTemporaryDir home(QStringLiteral("/tmp/vorlen-flow-home-XXXXXX"));
    QVERIFY(home.isValid());
    QVERIFY(QFile::copy(LocalSite::caFile(), home.filePath("ca.pem")));
    // Comes after the certificate has been copied, so that the recursive change hands over the
    // file together with the directory.
    QCOMPARE(testenv::run("chown", {"-R", user.name() + ":" + QString::number(user.gid()), home.path()}), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.insert(name, home.path());
    env.insert("USER", user.name());
    env.insert("VORLENVPN_CA_BUNDLE", home.filePath("ca.pem"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Without the session bus address the user's program finds no credential store of whoever runs
    // the tests, and the password is kept in the settings in the temporary home.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess settings;
    settings.setProcessEnvironment(env);
    // setpriv runs the tool as the throwaway user, so the settings are written with that user's
    // rights and the program can read them later. The password goes in on standard input as one
    // line, and the tool switches on connecting at start.
    settings.start("setpriv", user.setpriv() + QStringList{qEnvironmentVariable("VORLEN_DEMO_SETTINGS"), "vorlen",
                                                           "Kestrel"});
    settings.write("kitpass\n");
    settings.closeWriteChannel();
    QVERIFY(settings.waitForFinished(20000));
    QCOMPARE(settings.exitCode(), 0);

    // Used for both runs, with the same environment and home, so the only thing that changes
    // between them is the user's group membership. Merging the channels lets one peek() see
    // standard output and error together.
    const auto runProgram = [&](QProcess &program) {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start("setpriv", user.setpriv() + QStringList{qEnvironmentVariable("VORLENVPN_BIN")});
        return program.waitForStarted();
    };
    QProcess first;
    QVERIFY(runProgram(first));
    const QString join = QStringLiteral("usermod -aG %1 %2").arg(group, user.name());
    // peek() leaves the bytes in the buffer, so each poll searches the output from its beginning,
    // up to 1 << 20 = 1048576 bytes, and the same output can serve as the failure message.
    QTRY_VERIFY2_WITH_TIMEOUT(first.peek(1 << 20).contains(join.toUtf8()), first.peek(1 << 20).constData(), 30000);
    QTest::qWait(500);
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(!first.peek(1 << 20).contains("onConnected"));
    // A running process keeps the groups it was started with, so adding the user to the group
    // would not help this one. It has to end and a new one start.
    testenv::endProcess(first);   // logging out

    QCOMPARE(testenv::run("usermod", {"-aG", group, user.name()}), 0);
    QProcess second;
    QVERIFY(runProgram(second));
    // "connectOnStart": the program connects by itself once it is up.
    QTRY_VERIFY2_WITH_TIMEOUT(second.peek(1 << 20).contains("onConnected"), second.peek(1 << 20).constData(), 60000);
    QCOMPARE(m_kit.clientProcesses("openvpn").size(), 1);
    // The second run must not repeat the advice to join the group, now that the user belongs to
    // it.
    QVERIFY(!second.peek(1 << 20).contains(join.toUtf8()));
    testenv::endProcess(second);
}

#include "tst_connectflow.moc"
