#include "app/mainwindow.h"
#include "app/appfonts.h"
#include "app/captionwidget.h"
#include "app/connectwidget.h"
#include "app/popupwidgets.h"
#include "app/splashwidget.h"
#include "configs/ovpnconfigs.h"
#include "connection/connection.h"
#include "connection/helpercheck.h"
#include "display/gui/dialogplacer.h"
#include "protection/dnsleaks.h"
#include "protection/ipv6protection.h"
#include "protection/killswitch.h"
#include "protection/protectionqueue.h"
#include "updates/versionnumber.h"
#include "protection/webrtcprotection.h"
#include "servers/getserverlist.h"
#include "servers/gui/selectserverwidget.h"
#include "servers/serversmodel.h"
#include "settings/options.h"
#include "status/checkinternetconnection.h"
#include "status/getmyip.h"
#include "status/gui/bandwidthchart.h"
#include "ui_connectwidget.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::MainWindow)
    , trayIcon(QIcon(QStringLiteral(":/icon.ico")), this)
{
    setWindowFlags(Qt::FramelessWindowHint);

    // Before the first use of Options: these names decide where settings live.
    QCoreApplication::setApplicationName(QStringLiteral("VorlenVPN"));
    QCoreApplication::setOrganizationName(QStringLiteral("VorlenVPN"));

    // The program ends when the user quits (closeEvent), never because the
    // last visible window closed: with the window hidden in the tray, that
    // would be any dialog, and the quit would undo the kill switch.
    QApplication::setQuitOnLastWindowClosed(false);

    registerAppFonts();
    ui->setupUi(this);
    // Every dialog and message box over the window stays on its screen.
    qApp->installEventFilter(new display::DialogPlacer(this));

    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::onAboutToQuit);

    connection = new Connection(this);
    connect(connection, &Connection::connected, this, &MainWindow::onConnected);
    connect(connection, &Connection::disconnected, this, &MainWindow::onDisconnected);
    connect(connection, &Connection::error, this, &MainWindow::onConnectionError);
    connect(connection, &Connection::credentialsRejected, this, [this] {
        rememberAttempt = false;
        // A stored password the server refused is of no further use: the
        // next connect asks again.
        if (!Options::instance().password().isEmpty() && Options::instance().password() == attemptPassword)
            Options::instance().setPassword(QString());
    });
    connect(connection, &Connection::log, this, &MainWindow::onLog);
    connect(connection, &Connection::stateChanged, this, &MainWindow::onStateChanged);
    reconnectBound.setSingleShot(true);
    connect(&reconnectBound, &QTimer::timeout, this, [this] {
        // Still not back: end the run as the drop it is (kill switch or
        // automatic reconnect follow in onDisconnected).
        if (reconnecting && connected)
            connection->doDisconnect();
    });

    protections = new ProtectionQueue(this);
    killSwitch = new KillSwitch(this);
    // Queued: the window is up by the time the user is told (and the
    // restore runs on the protections' thread).
    connect(killSwitch, &KillSwitch::restoreFailed, this, [this] {
        QMessageBox::information(this, QCoreApplication::applicationName(),
                                 tr("The internet connection could not be restored. It will be tried again at the next connect and at the next start."),
                                 QMessageBox::Ok);
    }, Qt::QueuedConnection);
    dnsLeaks = new DnsLeaks();
    webRTCProtection = new WebRTCProtection(this, Options::instance().webRTC());
    ipv6Protection = new IPv6Protection(this);

    // Undo what a crashed run left in force before any worker starts.
    protections->post([ks = killSwitch, dns = dnsLeaks, ipv6 = ipv6Protection] {
        if (KillSwitch::isActive())
            ks->restore();
        if (DnsLeaks::isActive())
            dns->setEnabled(false);
        dns->releaseTunnelServers();
        ipv6->recover();
    }, [this] { startWorkers(); });

    splashWidget = new SplashWidget(this);
    placePanel(splashWidget);

    // The connect and server panels are built after the window is up, each
    // in a turn of the event loop of its own (or at their first use): the
    // splash is all the first paint shows.
    QTimer::singleShot(1, this, [this] {
        connectPanel();
        QTimer::singleShot(1, this, &MainWindow::serverPanel);
    });

    connect(ui->captionWidget, &CaptionWidget::clickClose, this, &MainWindow::onCaptionClose);
    connect(ui->captionWidget, &CaptionWidget::clickMinimize, this, &MainWindow::hideToTray);
    connect(ui->captionWidget, &CaptionWidget::clickSettings, this, &MainWindow::onClickSettings);

    connectTimer.setInterval(1000);
    connect(&connectTimer, &QTimer::timeout, this, &MainWindow::onConnectTimer);

    // The menus show the shortcuts; the window holds the same actions so
    // the shortcuts work while no menu is open.
    addAction(mainMenu.addAction(tr("Settings"), this, &MainWindow::onMenuSettings, QKeySequence(tr("Ctrl+,"))));
    addAction(mainMenu.addAction(tr("Support"), this, &MainWindow::onMenuSupport, QKeySequence(tr("F1"))));
    mainMenu.addAction(tr("Leave feedback"), this, &MainWindow::onMenuFeedback);
    addAction(mainMenu.addAction(tr("Connection log"), this, &MainWindow::onMenuConnectionLog,
                                 QKeySequence(tr("Ctrl+L"))));
    addAction(mainMenu.addAction(tr("About"), this, &MainWindow::onMenuAbout, QKeySequence(tr("Ctrl+I"))));

    trayConnectAction = trayMenu.addAction(tr("Connect"), this, &MainWindow::onTrayMenuConnect);
    trayMenu.addAction(tr("Show"), this, &MainWindow::onTrayMenuShow);
    trayMenu.addSeparator();
    addAction(trayMenu.addAction(tr("Quit"), this, &MainWindow::onTrayMenuQuit, QKeySequence::Quit));

    connect(&trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onTrayActivated);
    trayIcon.setVisible(true);
    trayIcon.setContextMenu(&trayMenu);

    popupConnected = new PopupWidgetConnected();
    popupDisconnected = new PopupWidgetDisconnected();

    trayConnectAction->setEnabled(false);
    ui->captionWidget->setSettingsEnabled(false);

    // The keyring answers after the window is up; a connect pressed before
    // goes on then.
    connect(&Options::instance(), &Options::credentialStoreAnswered, this, [this] {
        if (connectAwaitsKeyring) {
            connectAwaitsKeyring = false;
            onClickConnect();
        }
    });

    splashWidget->setText(tr("Waiting for\ninternet connection..."));
    showPanel(splashWidget);
    updateTrayToolTip();
}

MainWindow::~MainWindow()
{
    cleanup();
    delete ui;
}

void MainWindow::startWorkers()
{
    if (quitting || internetCheck)
        return;
    internetCheck = new CheckInternetConnection(this);
    connect(internetCheck, &CheckInternetConnection::internetConnectionActive,
            this, &MainWindow::onInternetConnectionActive);
    internetCheck->start(QThread::LowPriority);

    // The service may be down or closed to this user: the program still
    // starts, says what to do, and a later connect tries again.
    helperCheck = new HelperCheck(QStringLiteral("VorlenOpenVPNService"), this);
    connect(helperCheck, &HelperCheck::checked, this, &MainWindow::onHelperChecked);
    helperCheck->start(QThread::LowPriority);
}

ConnectWidget *MainWindow::connectPanel()
{
    if (connectWidget)
        return connectWidget;
    connectWidget = new ConnectWidget(this);
    placePanel(connectWidget);
    connectWidget->hide();
    BandwidthChart *chart = connectWidget->ui->widgetChart;
    connect(connection, &Connection::statisticsChanged, chart, &BandwidthChart::onStatisticsUpdated);
    connect(connection, &Connection::connected, chart, &BandwidthChart::onConnected);
    connect(connection, &Connection::disconnected, chart, &BandwidthChart::onDisconnected);
    connect(connectWidget->ui->tbSelectServer, &QToolButton::clicked, this, &MainWindow::onClickSelectServer);
    connect(connectWidget->ui->tbConnect, &QToolButton::clicked, this, &MainWindow::onClickConnect);
    connect(connectWidget->ui->tbCancelConnecting, &QToolButton::clicked, this, &MainWindow::onClickCancelConnect);
    connect(connectWidget->ui->tbDisconnect, &QToolButton::clicked, this, &MainWindow::onClickDisconnect);
    return connectWidget;
}

SelectServerWidget *MainWindow::serverPanel()
{
    if (selectServerWidget)
        return selectServerWidget;
    selectServerWidget = new SelectServerWidget(this);
    placePanel(selectServerWidget);
    selectServerWidget->hide();
    connect(selectServerWidget, &SelectServerWidget::serverSelected, this, &MainWindow::onServerSelected);
    connect(selectServerWidget, &SelectServerWidget::closeRequested, this, [this] {
        showPanel(connectPanel());
        connectPanel()->ui->tbConnect->setFocus(Qt::OtherFocusReason);
    });
    return selectServerWidget;
}

void MainWindow::placePanel(QWidget *panel)
{
    panel->setGeometry(0, ui->captionWidget->height(), ui->captionWidget->width(), 580);
}

void MainWindow::showPanel(QWidget *panel)
{
    panel->show();
    if (currentPanel && currentPanel != panel)
        currentPanel->hide();
    currentPanel = panel;
}

void MainWindow::onInternetConnectionActive()
{
    if (!getMyIp) {
        getMyIp = new GetMyIp(this);
        connect(getMyIp, &GetMyIp::myIpFinished, this, &MainWindow::onIpDetected);
    }
    getMyIp->startIfIdle(QThread::LowPriority);

    if (!ovpnConfigs) {
        ovpnConfigs = new OVPNConfigs(this);
        connect(ovpnConfigs, &OVPNConfigs::configsReceived, this, &MainWindow::onOVPNConfigsReceived);
        connect(ovpnConfigs, &OVPNConfigs::error, this, &MainWindow::onErrorGettingServerList);
        ovpnConfigs->start(QThread::LowPriority);
    }

    if (!getServerList) {
        getServerList = new GetServerList(this);
        connect(getServerList, &GetServerList::serversReceived, this, &MainWindow::onServerListReceived);
        connect(getServerList, &GetServerList::error, this, &MainWindow::onErrorGettingServerList);
        getServerList->start(QThread::LowPriority);
    }

    splashWidget->setText(tr("Getting list of servers.\nPlease wait..."));
    QCoreApplication::processEvents();
}

void MainWindow::onServerListReceived()
{
    serverPanel()->setServers(getServerList->servers());
    // Filling the table, making a ping wrapper per server and starting the
    // pings each take a turn of the event loop of their own (real timers: a
    // zero one is only a posted call, handled in the same pass), so the
    // window paints between them with 10,000 servers too. Only the pings:
    // the table was filtered and sorted as it filled, so the refresh
    // button's re-sort would be work for nothing.
    ServersModel *model = serverPanel()->serversModel();
    QTimer::singleShot(1, model, [model] {
        model->preparePing();
        QTimer::singleShot(1, model, &ServersModel::refreshPing);
    });
    QTimer::singleShot(1000, this, &MainWindow::onFirstPingFinished);
}

void MainWindow::onFirstPingFinished()
{
    firstPingDone = true;
    finishStartup();
}

void MainWindow::onOVPNConfigsReceived()
{
    configsReady = true;
    serverPanel()->setConfigs(ovpnConfigs);
    finishStartup();
}

void MainWindow::finishStartup()
{
    if (!firstPingDone || !configsReady)
        return;

    ui->captionWidget->setSettingsEnabled(true);
    trayConnectAction->setEnabled(true);
    showPanel(connectPanel());
    // The splash has no control, so Qt parked the focus in the caption
    // (Space there would minimise); the window starts on Connect.
    connectPanel()->ui->tbConnect->setFocus(Qt::OtherFocusReason);

    ensureServerSelected(Options::instance().selectedServer().hostname);
    // The choice was made in place; store it now, not only at exit.
    Options::instance().saveSelectedServer();
    updateServerInfo();
    updateTrayToolTip();

    if (getServerList->usedBuiltInList())
        showBuiltInListNotice();

    if (Options::instance().checkUpdate() && offerProgramUpdate())
        return; // the installer runs and the window is closing

    if (Options::instance().connectOnStart())
        QTimer::singleShot(100, this, &MainWindow::onClickConnect);
}

void MainWindow::showBuiltInListNotice()
{
    // Not modal: the program is usable with the built-in list, and a
    // connect on start must not wait for this to be read.
    auto *notice = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(),
                                   tr("The VorlenVPN service did not send its server list in time (the network "
                                      "may be slow or offline). The list built into the program is shown "
                                      "instead; it may be outdated."),
                                   QMessageBox::Ok, this);
    notice->setObjectName(QStringLiteral("builtInListNotice"));
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::NonModal);
    notice->show();
}

bool MainWindow::isNewerVersion(const QString &candidate, const QString &current)
{
    return VersionNumber::isNewer(candidate, current);
}

void MainWindow::onErrorGettingServerList(QString str)
{
    const QString text = str.isEmpty() ? tr("Can't receive server list. Please contact support.") : str;
    QMessageBox::information(this, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    close();
}

void MainWindow::onHelperChecked(platform::ServiceAccess access)
{
    const QString problem = HelperCheck::problemText(access);
    if (problem.isEmpty())
        return;
    // Centred on the window where the window manager put it, so not before
    // the window is on screen.
    if (isVisible() && !(windowHandle() && windowHandle()->isExposed())) {
        QTimer::singleShot(100, this, [this, access] { onHelperChecked(access); });
        return;
    }
    qWarning().noquote() << "helper service:" << problem;
    QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), problem, QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::onAboutToQuit()
{
    cleanup();
}

void MainWindow::beginQuit()
{
    if (quitting)
        return;
    quitting = true;
    trayConnectAction->setEnabled(false);
    if (getMyIp)
        getMyIp->requestInterruption();
    userDisconnect = true;
    connect(connection, &Connection::ended, this, [this] {
        connectionEnded = true;
        quitWhenDone();
    });
    connect(protections, &ProtectionQueue::drained, this, &MainWindow::quitWhenDone);
    connection->shutDown();
    // The table of servers goes now, while the tunnel ends: freeing
    // thousands of rows and pings in the destructor, where no event comes
    // between, held up the end for as long again.
    if (selectServerWidget)
        selectServerWidget->setServers({});
    // What a quit undoes, in the order of the clean-up below; the WebRTC
    // rules stay.
    protections->post([dns = dnsLeaks, ipv6 = ipv6Protection, ks = killSwitch] {
        dns->setEnabled(false);
        dns->releaseTunnelServers();
        ipv6->setEnabled(false);
        if (KillSwitch::isActive())
            ks->restore();
    });
}

void MainWindow::quitWhenDone()
{
    if (!quitting || !connectionEnded || !protections->isIdle())
        return;
    // The one way the program ends (Qt's own quit on the last closed window
    // is off): the same request Qt would post, so the quit runs as usual.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

void MainWindow::cleanup()
{
    if (connection) {
        userDisconnect = true;
        connection->doDisconnect();
    }
    if (getMyIp) {
        getMyIp->requestInterruption();
        getMyIp->wait();
    }
    delete getServerList;
    getServerList = nullptr;
    delete ovpnConfigs;
    ovpnConfigs = nullptr;
    // The protections' last jobs run before their objects go: after a
    // user's quit there is nothing left, and the destructors below find
    // nothing to undo.
    delete protections;
    protections = nullptr;
    delete dnsLeaks;
    dnsLeaks = nullptr;
    delete webRTCProtection;
    webRTCProtection = nullptr;
    delete ipv6Protection;
    ipv6Protection = nullptr;
    delete killSwitch;
    killSwitch = nullptr;
    delete internetCheck;
    internetCheck = nullptr;
    delete popupConnected;
    popupConnected = nullptr;
    delete popupDisconnected;
    popupDisconnected = nullptr;
    delete connection;
    connection = nullptr;
    delete helperCheck;
    helperCheck = nullptr;
}

void MainWindow::placePopup(QWidget *popup)
{
    // The primary screen need not sit at the desktop's origin (a second
    // monitor on its left or above): place within its own geometry.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    popup->setGeometry(area.x() + area.width() - popup->width() - 10, area.y() + 10,
                       popup->width(), popup->height());
}
