/*
 * Runs a real MainWindow against a local site and reads its inner state through probe(), from the
 * first splash text to the connect panel, the error boxes, the menu shortcuts and the recovery
 * after a crashed run. The fixture starts once for the whole program and is prepared anew before
 * each data row, while the site's answer modes are set inside the tests. A modal box holds up the
 * code that opened it, so tests that expect one arm a timer or a watcher first. Anything that
 * arrives later is polled with a time limit rather than awaited for a fixed time.
 */
#include "app/captionwidget.h"
#include "app/connectwidget.h"
#include "support/mainwindowprobe.h"
#include "connection/helpercheck.h"
#include "app/splashwidget.h"
#include "support/fakesystem.h"
#include "localsite.h"
#include "protection/dnsleaks.h"
#include "protection/killswitch.h"
#include "status/checkinternetconnection.h"
#include "status/getmyip.h"
#include "servers/getserverlist.h"
#include "servers/gui/selectserverwidget.h"
#include "support/modalwatcher.h"
#include "support/startupfixture.h"
#include "ui_connectwidget.h"
#include "ui_mainwindow.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QScreen>
#include <QToolButton>
#include <QSettings>
#include <QSemaphore>
#include <QtTest>

// Notes when a widget is first shown, and what the window knew then.
class ShowWatcher : public QObject
{
public:
    // Runs while the show event is being delivered, before the watched widget handles it, so what
    // it samples is the window's state at the very moment of the switch.
    std::function<void()> onShow;
    bool eventFilter(QObject *, QEvent *e) override
    {
        // An empty std::function throws when called, so a watcher without a callback has to be
        // skipped here.
        if (e->type() == QEvent::Show && onShow)
            onShow();
        // False lets the event go on to the widget; true would keep it from handling its own show
        // event.
        return false;
    }
};

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name without the ending then runs once for each row of
// it.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void startupWaitsForPackageAndFirstPing_data();
    void startupWaitsForPackageAndFirstPing();
    void slowNetworkStart();
    void startupErrorTexts_data();
    void startupErrorTexts();
    void isNewerVersion_data();
    void isNewerVersion();
    void panelsAndPopupPlacement();
    void shortcutsOpenTheMenuItems_data();
    void shortcutsOpenTheMenuItems();
    void helperMissingKeepsTheProgramOpen();
    void helperProblemTexts_data();
    void helperProblemTexts();
    void crashedRunIsUndoneBeforeAnyWorker();

private:
    StartupFixture startup;
    // Refers into startup, so it has to be declared after it: members are initialised in the order
    // of their declaration.
    LocalSite &site = startup.site();
};

void TestMainWindow::initTestCase()
{
    // A failure here keeps the test functions from running at all, and the reason the fixture
    // gives is what gets printed.
    QString why;
    QVERIFY2(startup.start(&why), qPrintable(why));
}

// Called before every data row, not once per test function.
void TestMainWindow::init()
{
    startup.prepareStart();
}

void TestMainWindow::startupWaitsForPackageAndFirstPing_data()
{
    QTest::addColumn<QString>("slowEndpoint");

    // Only the order is checked here: the panel comes after the package and
    // after the first ping pass, whichever is last. How long that takes is
    // bench/startup's figure.
    // Server list at once: the ping pass decides.
    QTest::newRow("both quick") << QString();
    // The package arrives last: it decides.
    QTest::newRow("package later") << "package";
    // The list arrives last: the ping pass starts only then.
    QTest::newRow("server list later") << "serverlist";
}

void TestMainWindow::startupWaitsForPackageAndFirstPing()
{
    QFETCH(QString, slowEndpoint);
    // An empty name leaves the site as init() prepared it. Otherwise one endpoint is held back by
    // 2.5 seconds, well inside the 20 seconds the loop below allows.
    if (!slowEndpoint.isEmpty()) {
        site.setMode(slowEndpoint, LocalSite::Slow);
        site.setSlowSeconds(2.5);
    }

    // Started before the window is built, so the 20-second limit covers the construction too.
    QElapsedTimer clock;
    clock.start();
    MainWindow w;
    w.show();
    // The test does not turn the event loop between show() and these checks, so they look at the
    // first state the window presents.
    QCOMPARE(probe(w).splashWidget()->text(), QStringLiteral("Waiting for\ninternet connection..."));
    QCOMPARE(probe(w).currentPanel(), probe(w).splashWidget());
    QVERIFY(!probe(w).trayConnectAction()->isEnabled());
    auto *settingsButton = probe(w).ui()->captionWidget->findChild<QToolButton *>(QStringLiteral("tbSettings"));
    QVERIFY(!settingsButton->isEnabled());

    // The start values make a missing switch fail: if the panel is never shown, both readiness
    // flags stay false. controlsOffBefore starts true and can only fall.
    bool shown = false;
    bool pingDoneThen = false;
    bool configsThen = false;
    bool controlsOffBefore = true;
    // Declared after the window and the flags, so it is destroyed before them and its callback
    // cannot run on variables that are gone.
    ShowWatcher watcher;
    watcher.onShow = [&] {
        // Only the first show counts; a later one must not overwrite what was known at the switch.
        if (!shown) {
            shown = true;
            pingDoneThen = probe(w).firstPingDone();
            configsThen = probe(w).configsReady();
        }
    };
    probe(w).connectWidget()->installEventFilter(&watcher);

    QTRY_COMPARE(probe(w).splashWidget()->text(), QStringLiteral("Getting list of servers.\nPlease wait..."));
    // These must exist as soon as the loading text is up, not merely by the time the panel
    // appears.
    QVERIFY(probe(w).getServerList() && probe(w).ovpnConfigs() && probe(w).getMyIp());
    // A loop of its own instead of a QTRY macro, because each pass also samples the controls. The
    // panel is tested first, so nothing is sampled once the switch has been seen. After 20 seconds
    // the loop gives up and the comparison below reports it.
    while (probe(w).currentPanel() != probe(w).connectWidget() && clock.elapsed() < 20000) {
        // One sample with either control enabled makes this false for good. Samples are about 20
        // ms apart, so a shorter flicker can go unnoticed.
        controlsOffBefore = controlsOffBefore && !probe(w).trayConnectAction()->isEnabled() && !settingsButton->isEnabled();
        QTest::qWait(20);
    }
    QCOMPARE(probe(w).currentPanel(), static_cast<QWidget *>(probe(w).connectWidget()));
    QVERIFY(pingDoneThen);
    QVERIFY(configsThen);
    QVERIFY(controlsOffBefore);
    QVERIFY(!probe(w).splashWidget()->isVisible());
    QVERIFY(probe(w).trayConnectAction()->isEnabled());
    QVERIFY(settingsButton->isEnabled());
    // The panel starts right under the caption, which is 54 high, and 54 + 580 fills the window's
    // height of 634.
    QCOMPARE(probe(w).connectWidget()->geometry(), QRect(0, 54, 345, 580));
    // Keyboard users start on Connect, not on a caption button.
    QCOMPARE(w.focusWidget(), static_cast<QWidget *>(probe(w).connectWidget()->ui->tbConnect));
}

void TestMainWindow::slowNetworkStart()
{
    // A captive or crawling network: nothing the service sends arrives in
    // time. The program gets going with what it has, says so, and shows the
    // address as unknown rather than "DETECTING..." for good.
    for (const char *endpoint : {"serverlist", "fallback", "version", "json"})
        site.setMode(QString::fromLatin1(endpoint), LocalSite::Slow);
    // Far beyond the 15 and 10 seconds waited below, so nothing the test sees can come from a late
    // answer.
    site.setSlowSeconds(60);

    MainWindow w;
    w.show();
    // Longer than the macro's default of five seconds, to leave time for giving up on the network
    // sources.
    QTRY_COMPARE_WITH_TIMEOUT(probe(w).currentPanel(), static_cast<QWidget *>(probe(w).connectWidget()), 15000);
    QVERIFY(probe(w).getServerList()->usedBuiltInList());
    // findChild() returns null when there is no such box, so the pointer is tested before it is
    // used.
    auto *notice = w.findChild<QMessageBox *>(QStringLiteral("builtInListNotice"));
    QVERIFY(notice && notice->isVisible());
    QVERIFY2(notice->text().contains(QStringLiteral("may be outdated")), qPrintable(notice->text()));
    QVERIFY(probe(w).trayConnectAction()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(probe(w).connectWidget()->ui->lblIP->text(), QStringLiteral("unknown"), 10000);
    // Tried again later: the lookup keeps running.
    QVERIFY(probe(w).getMyIp()->isRunning());
    notice->close();
    // The site outlives this window, so the 60-second delay is taken back here.
    site.setSlowSeconds(0.1);
}

void TestMainWindow::startupErrorTexts_data()
{
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QString>("shown");

    // GetServerList reports an empty text when no source gave a list.
    QTest::newRow("server list") << QString() << "Can't receive server list. Please contact support.";
    // A text that is not empty must reach the box unchanged; only the empty one above is replaced
    // by the support message.
    QTest::newRow("package") << "Error unpacking configuration files" << "Error unpacking configuration files";
}

void TestMainWindow::startupErrorTexts()
{
    QFETCH(QString, reported);
    QFETCH(QString, shown);

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString seen;
    QString title;
    // The box runs an event loop of its own inside the call below. This timer still fires there,
    // so it has to be running before the call is made.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // With no modal widget, or one that is not a message box, the cast gives null and the tick
        // passes without effect.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = box->text();
            title = box->windowTitle();
            // Ends the box's event loop; without it the call below would not return.
            box->accept();
        }
    });
    poll.start(20);
    // Invoked by name and directly, so the box has come and gone when this returns. If the name no
    // longer matched a slot, nothing would run and the empty text would fail the comparison.
    QMetaObject::invokeMethod(&w, "onErrorGettingServerList", Qt::DirectConnection, Q_ARG(QString, reported));
    QCOMPARE(seen, shown);
    QCOMPARE(title, QStringLiteral("VorlenVPN"));
    QTRY_VERIFY(!w.isVisible()); // the program closes
}

void TestMainWindow::isNewerVersion_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("newer");

    // Each candidate is held against 1.12. The expected answers follow decimal numbers, not a
    // part-by-part comparison: 1.2 is above 1.12, while 1.100 equals 1.1 and is below it.
    QTest::newRow("1.2") << "1.2" << true;
    QTest::newRow("1.13") << "1.13" << true;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("1.12") << "1.12" << false;
    QTest::newRow("1.100") << "1.100" << false;
    QTest::newRow("1.11") << "1.11" << false;
    // Neither a trailing letter nor an empty text may count as newer.
    QTest::newRow("1.12a") << "1.12a" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMainWindow::isNewerVersion()
{
    QFETCH(QString, candidate);
    QFETCH(bool, newer);
    QCOMPARE(MainWindowProbe::isNewerVersion(candidate, QStringLiteral("1.12")), newer);
    // Here the running version is the text that is no number, and the answer must be false as
    // well, although 1.13 was newer than 1.12.
    QVERIFY(!MainWindowProbe::isNewerVersion(QStringLiteral("1.13"), QStringLiteral("x")));
}

void TestMainWindow::panelsAndPopupPlacement()
{
    MainWindow w;
    // Read without ever showing the window, so these are the constructor's values, untouched by a
    // window manager. The window is 344 wide and its parts 345, so their last column falls outside
    // it.
    QCOMPARE(w.size(), QSize(344, 634));
    QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(w.windowTitle(), QStringLiteral("VorlenVPN"));
    QCOMPARE(probe(w).ui()->captionWidget->geometry(), QRect(0, 0, 345, 54));
    for (QWidget *panel : {static_cast<QWidget *>(probe(w).splashWidget()), static_cast<QWidget *>(probe(w).connectWidget()),
                           static_cast<QWidget *>(probe(w).selectServerWidget())})
        QCOMPARE(panel->geometry(), QRect(0, 54, 345, 580));
    // actions() holds separators too, so adding one also changes this count.
    QCOMPARE(probe(w).mainMenu().actions().size(), 5);
    QCOMPARE(probe(w).trayMenu().actions().first(), probe(w).trayConnectAction());
    QCOMPARE(probe(w).trayConnectAction()->text(), QStringLiteral("Connect"));

    QWidget popup;
    popup.resize(285, 88);
    probe(w).placePopup(&popup);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The + 1 is there because QRect::right() is the last column inside the rectangle. On a screen
    // 1920 wide that starts at 0 this gives x = 1919 + 1 - 285 - 10 = 1625 and y = 10.
    QCOMPARE(popup.geometry(), QRect(screen.right() + 1 - 285 - 10, screen.top() + 10, 285, 88));
}

void TestMainWindow::shortcutsOpenTheMenuItems_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("item");
    // The class name as the meta object reports it, so renaming a dialog class means changing its
    // row.
    QTest::addColumn<QString>("dialog");

    QTest::newRow("support") << "F1" << "Support" << "DialogSupport";
    QTest::newRow("connection log") << "Ctrl+L" << "Connection log" << "ShowLog";
    QTest::newRow("about") << "Ctrl+I" << "About" << "DialogAbout";
}

void TestMainWindow::shortcutsOpenTheMenuItems()
{
    QFETCH(QString, keys);
    QFETCH(QString, item);
    QFETCH(QString, dialog);

    MainWindow w;
    w.show();
    w.activateWindow();
    // A window shortcut is answered only while its window is active, so a key sent earlier would
    // be lost.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The menu shows the shortcut the window answers to.
    QAction *action = nullptr;
    for (QAction *a : probe(w).mainMenu().actions())
        if (a->text() == item)
            action = a;
    QVERIFY(action);
    QCOMPARE(action->shortcut(), QKeySequence(keys));
    // The action has to sit on the window as well as in the menu, because the closed menu is not
    // on screen to answer the key.
    QVERIFY(w.actions().contains(action));

    QString opened;
    // Has to be in place before the key click: a modal dialog keeps its opener waiting until
    // someone closes it, which the callback does after noting the class.
    ModalWatcher watcher;
    watcher.onDialog = [&](QWidget *d) {
        opened = QString::fromLatin1(d->metaObject()->className());
        d->close();
    };
    const QKeySequence sequence(keys);
    // The first entry of a sequence holds key and modifiers in one number. For Ctrl+L the first
    // mask leaves L and the second leaves Ctrl; for F1 the second leaves nothing.
    QTest::keyClick(&w, Qt::Key(sequence[0] & ~Qt::KeyboardModifierMask),
                    Qt::KeyboardModifiers(sequence[0] & Qt::KeyboardModifierMask));
    QTRY_COMPARE(opened, dialog);

    // The caption's buttons take the keyboard and say what they do.
    for (const char *name : {"tbSettings", "tbMinimize", "tbClose"}) {
        auto *button = probe(w).ui()->captionWidget->findChild<QToolButton *>(QLatin1String(name));
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        QVERIFY(!button->accessibleName().isEmpty());
    }
}

void TestMainWindow::helperMissingKeepsTheProgramOpen()
{
    // No helper socket, and no systemctl to start one with (an empty PATH),
    // so nothing on this machine is touched.
    const QByteArray socket = qgetenv("VORLENVPN_HELPER_SOCKET");
    const QByteArray path = qgetenv("PATH");
    qputenv("VORLENVPN_HELPER_SOCKET", QFile::encodeName(startup.filePath(QStringLiteral("no-helper.sock"))));
    qputenv("PATH", QFile::encodeName(startup.path()));
    // Runs on every way out, also on the early return of a failed check, so the changed variables
    // do not carry over into later tests.
    auto restore = qScopeGuard([&] {
        qputenv("VORLENVPN_HELPER_SOCKET", socket);
        qputenv("PATH", path);
    });

    QString seen;
    QRect boxGeometry;
    QTimer poll;
    // Text and position are both taken before accept(), while the box is still on screen.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = box->text();
            boxGeometry = box->frameGeometry();
            box->accept();
        }
    });
    // Started before the window exists, so a box raised as early as its constructor is answered
    // too.
    poll.start(20);
    MainWindow w;
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
    // What to do, on this system: the service's name and how to start it.
    QVERIFY2(seen.contains(QStringLiteral("vorlen-helper.service")), qPrintable(seen));
    QVERIFY2(seen.contains(QStringLiteral("systemctl start vorlen-helper.service")), qPrintable(seen));
    // Over the window, not somewhere on the screen.
    QVERIFY(w.frameGeometry().contains(boxGeometry.center()));
    // The program stays: the user can start the service and connect.
    QTest::qWait(100);
    // The wait above gives a queued close time to take effect; without it a window about to quit
    // would still pass.
    QVERIFY(w.isVisible());
    QVERIFY(probe(w).trayIcon().isVisible());
    // That these exist shows the start went on past the helper check instead of ending there.
    QVERIFY(probe(w).killSwitch() && probe(w).internetCheck() && probe(w).splashWidget());
}

void TestMainWindow::helperProblemTexts_data()
{
    // Travels as an int and is cast back in the test, so the enum need not be known to Qt's meta
    // types.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("group");
    // Pieces the message has to contain. An empty list means there must be no message at all.
    QTest::addColumn<QStringList>("named");

    QTest::newRow("reachable") << int(platform::ServiceAccess::Reachable) << QString() << QStringList{};
    QTest::newRow("not running") << int(platform::ServiceAccess::NotRunning) << QString()
                                 << QStringList{"not running", "systemctl start vorlen-helper.service"};
    QTest::newRow("not in the group") << int(platform::ServiceAccess::NotPermitted) << "vorlenvpn"
                                      << QStringList{"\"vorlenvpn\"", "usermod -aG vorlenvpn", "log out and in again"};
}

void TestMainWindow::helperProblemTexts()
{
    QFETCH(int, status);
    QFETCH(QString, group);
    QFETCH(QStringList, named);
    platform::ServiceAccess access;
    access.status = platform::ServiceAccess::Status(status);
    access.unit = QStringLiteral("vorlen-helper.service");
    access.group = group;
    const QString text = HelperCheck::problemText(access);
    // Works both ways: a reachable helper gives no text, a problem gives some. The loop below has
    // nothing to check in the reachable row, so this line alone tests it.
    QCOMPARE(text.isEmpty(), named.isEmpty());
    for (const QString &n : named)
        QVERIFY2(text.contains(n), qPrintable(text));
}

void TestMainWindow::crashedRunIsUndoneBeforeAnyWorker()
{
    // What a run that crashed while cut off and with DNS protection on leaves.
    FakeSystem sys;
    // A QSettings made without arguments finds its store by these two names, so they are set
    // before the first value is written. With other names the window would read elsewhere and find
    // no crashed run.
    QCoreApplication::setOrganizationName(QStringLiteral("VorlenVPN")); // the window's own store
    QCoreApplication::setApplicationName(QStringLiteral("VorlenVPN"));
    QSettings().setValue(QStringLiteral("killSwitchActive"), true);
    QSettings().setValue(QStringLiteral("savedGateway"), QStringList{"192.168.1.1 192.168.1.100"});
    // Both servers form one string under the adapter's name, and the restoring command has to
    // carry it unchanged.
    QSettings().setValue(QStringLiteral("oldDnsLeak"), QVariantMap{{"eth0", "192.168.1.1,9.9.9.9"}});
    // The route the restore adds, as the table shows it afterwards.
    sys.routePrint = "0.0.0.0 0.0.0.0 192.168.1.1 192.168.1.100 25\r\n";

    // The recovery runs off the GUI thread; its first command waits here
    // until the test has looked whether any worker came meanwhile.
    QSemaphore held;
    bool first = true;   // the protections' thread only
    protection::SystemAccess &access = protection::systemAccess();
    // A copy, because the member is replaced next; through a reference the new function would end
    // up calling itself. Commands passed to it still land in the fake's list.
    const auto record = access.executeCommand;
    access.executeCommand = [&](const QString &line, int &code) {
        if (first) {
            first = false;
            // Blocks the thread that runs the commands, not the GUI thread, so the event loop
            // keeps turning during the wait below.
            held.acquire();
        }
        return record(line, code);
    };

    {
        // The scope ends the window's life while the semaphore and the other variables the
        // replaced function uses still exist, and before the stored values are removed.
        MainWindow w;
        // Declared after the window, so on an early return it goes first and frees the waiting
        // thread before the window's destructor runs.
        QSemaphoreReleaser releaser(held);   // also when a check below fails
        // That something does not happen cannot be polled for, so the test gives it 200 ms and
        // then looks.
        QTest::qWait(200);
        QVERIFY(!probe(w).internetCheck());
        QVERIFY(KillSwitch::isActive());
        // Takes the duty off the guard, so that the semaphore is released once, by the next line.
        releaser.cancel();
        held.release();
        QTRY_VERIFY(probe(w).internetCheck());
        QVERIFY(!KillSwitch::isActive());
        QVERIFY(!DnsLeaks::isActive());
        const QStringList routes = sys.commands.filter(QStringLiteral("route ADD 0.0.0.0 mask 0.0.0.0 "));
        QCOMPARE(routes.size(), 1);
        const QStringList dns = sys.commands.filter(QStringLiteral("\\Interfaces\\eth0 /v NameServer"));
        QCOMPARE(dns.size(), 1);
        QVERIFY(dns.first().contains(QStringLiteral("/d \"192.168.1.1,9.9.9.9\"")));
        // The routes first, then the DNS servers.
        QVERIFY(sys.commands.indexOf(routes.first()) < sys.commands.indexOf(dns.first()));
    }
    // Left behind, these values would make the next window on this store take its start for one
    // after a crash.
    QSettings().remove(QStringLiteral("killSwitchActive"));
    QSettings().remove(QStringLiteral("savedGateway"));
    QSettings().remove(QStringLiteral("oldDnsLeak"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
