// The connect, disconnect, cancel and reconnect flow of the main window,
// the server choice and status texts, the settings re-check and the update
// offer of start-up.
#include "app/mainwindow.h"
#include "ui_connectwidget.h"

#include "app/connectwidget.h"
#include "app/popupwidgets.h"
#include "app/splashwidget.h"
#include "configs/ovpnconfigs.h"
#include "connection/connection.h"
#include "connection/logline.h"
#include "protection/dnsleaks.h"
#include "protection/gui/dialogrestoreinternet.h"
#include "protection/ipv6protection.h"
#include "protection/killswitch.h"
#include "protection/protectionqueue.h"
#include "protection/webrtcprotection.h"
#include "servers/getserverlist.h"
#include "servers/serverchoice.h"
#include "servers/gui/selectserverwidget.h"
#include "settings/codes.h"
#include "settings/gui/dialoggetusername.h"
#include "settings/gui/dialogsettings.h"
#include "settings/options.h"
#include "settings/serviceendpoints.h"
#include "platform/updatechannel.h"
#include "status/getmyip.h"
#include "updates/downloadfile.h"
#include "updates/gui/dialogdownloadupdate.h"
#include "updates/gui/dialogupdateavailable.h"
#include "updates/updateinstaller.h"

#include "buildsettings.h"

#include <QApplication>
#include <algorithm>
#include <QDebug>
#include <QDesktopServices>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QThread>

void MainWindow::onClickConnect()
{
    Options &options = Options::instance();
    if (options.credentialStorePending() && options.password().isEmpty()) {
        // The keyring has not answered yet: go on once it has, rather than
        // ask for a password it may hold.
        connectAwaitsKeyring = true;
        return;
    }
    userDisconnect = false;
    connected = false;

    QString username = options.username();
    QString password = options.password();
    rememberAttempt = false;
    if (username.isEmpty() || password.isEmpty()) {
        // After a refusal the name typed last is offered again.
        DialogGetUsername prompt(this, username.isEmpty() ? attemptUsername : username, password);
        if (prompt.exec() != QDialog::Accepted)
            return;
        username = prompt.username();
        password = prompt.password();
        rememberAttempt = prompt.rememberMe();
    }
    attemptUsername = username;
    attemptPassword = password;

    const SelectedServer &selected = options.selectedServer();
    ServerInfo *server = getServerList ? getServerList->findServer(selected.hostname) : nullptr;
    if (!server)
        return;

    setReconnecting(false);

    // The connecting face comes before the hand-over: a dial-up attempt can
    // fail inside doConnect(), and its error must find the panel already
    // connecting so that it can put it back to idle.
    trayConnectAction->setEnabled(false);
    idle = false;
    connectPanel()->setState(ConnectWidget::Connecting);
    updateTrayToolTip();

    const int protocol = options.protocol();
    QString host = protocol == PROTO_SSTP ? server->name : server->ipaddress;
    QString configPath;
    QString preSharedKey;
    if (protocol == PROTO_OPENVPN) {
        if (ovpnConfigs)
            configPath = ovpnConfigs->configPath(selected.hostname, options.openVpnProtocol(), options.topology(),
                                                 selected.port);
    } else if (protocol != PROTO_SSTP) {
        preSharedKey = QStringLiteral(VORLENVPN_DIALUP_PSK);
    }

    // Before the tunnel starts, in this order: a cut-off still in force is
    // lifted, the default gateways are recorded for the kill switch, and
    // IPv6 is blocked from the attempt's first packet (it would go around a
    // tunnel that is still connecting too). The hand-over follows them.
    const quint64 attempt = ++connectAttempt;
    if (connection->beginAttempt()) {
        // The run before this one is still ending, and its end no longer
        // reaches the window: what onDisconnected() would undo goes now,
        // ahead of this attempt's preparation.
        trayIcon.setIcon(QIcon(QStringLiteral(":/icon1.ico")));
        connectTimer.stop();
        connectPanel()->ui->lblTime->setText(QStringLiteral("00:00:00"));
        trayConnectAction->setText(tr("Connect"));
        undoAttemptProtections();
    }
    const bool saveGateways = options.killSwitch();
    const bool blockIPv6 = options.disableIPv6();
    protections->post([ks = killSwitch, ipv6 = ipv6Protection, saveGateways, blockIPv6] {
        if (KillSwitch::isActive())
            ks->restore();
        if (saveGateways)
            ks->saveGateways();
        if (blockIPv6)
            ipv6->setEnabled(true);
    }, [=] {
        if (attempt != connectAttempt)
            return;   // a newer attempt has its own hand-over
        if (idle || quitting) {
            // Cancelled meanwhile: no run will end to undo the protections
            // (a quit undoes them itself).
            if (!quitting)
                undoAttemptProtections();
            return;
        }
        connection->doConnect(protocol, host, username, password, configPath, preSharedKey);
    });
}

void MainWindow::onConnected()
{
    qDebug() << "onConnected";
    // Back inside the same run after a drop: the same session goes on.
    const bool reconnected = reconnecting;
    setReconnecting(false);
    trayIcon.setIcon(QIcon(QStringLiteral(":/icon2.ico")));
    connected = true;
    trayConnectAction->setText(tr("Disconnect"));

    Options &options = Options::instance();
    if (rememberAttempt) {
        // The server took them: now they are worth keeping.
        rememberAttempt = false;
        options.setUsername(attemptUsername);
        options.setPassword(attemptPassword);
    }
    // After the physical adapters' servers are recorded: the tunnel's own.
    protections->post([ipv6 = ipv6Protection, dns = dnsLeaks, blockIPv6 = options.disableIPv6(),
                       dnsLeaksOn = options.dnsLeaks(), link = connection->tunnelLink(),
                       servers = connection->tunnelNameServers()] {
        if (blockIPv6)
            ipv6->setEnabled(true);
        if (dnsLeaksOn)
            dns->setEnabled(true);
        dns->useTunnelServers(link, servers);
    });

    timeConnected = QTime(0, 0, 0, 0);
    connectTimer.start(1000);

    trayConnectAction->setEnabled(true);
    connectPanel()->setState(ConnectWidget::Connected);
    connectPanel()->setConnected(true);
    updateTrayToolTip();

    QTimer::singleShot(1000, this, &MainWindow::onStartGetIP);
    if (reconnected)
        return;

    placePopup(popupConnected);
    popupConnected->show();
    QTimer::singleShot(5000, popupConnected, &QWidget::close);

    if (options.minimizeToTray())
        hideToTray();
}

void MainWindow::onDisconnected()
{
    qDebug() << "onDisconnected";
    trayIcon.setIcon(QIcon(QStringLiteral(":/icon1.ico")));
    setReconnecting(false);

    // A drop with the kill switch is cut before the IPv6 block goes, so
    // IPv6 has no moment to leave outside the tunnel.
    const Options &options = Options::instance();
    const bool cutOff = !userDisconnect && connected && options.killSwitch();
    protections->post([ks = killSwitch, ipv6 = ipv6Protection, dns = dnsLeaks, cutOff] {
        if (cutOff)
            ks->activate();
        ipv6->setEnabled(false);
        dns->setEnabled(false);
        dns->releaseTunnelServers();
    }, [this, cutOff] {
        // Asked once the cut is in force, as the question says it is.
        if (cutOff && !quitting)
            askRestoreInternet();
    });
    connectTimer.stop();
    connectPanel()->ui->lblTime->setText(QStringLiteral("00:00:00"));

    idle = true;
    connectPanel()->setState(ConnectWidget::Idle);
    connectPanel()->setConnected(false);

    trayConnectAction->setEnabled(!quitting);
    updateTrayToolTip();
    if (quitting) {
        connected = false;
        return;
    }

    if (userDisconnect) {
        if (!connected)
            return;
        connected = false;
        trayConnectAction->setText(tr("Connect"));
        placePopup(popupDisconnected);
        popupDisconnected->show();
        QTimer::singleShot(5000, popupDisconnected, &QWidget::close);
        QTimer::singleShot(1000, this, &MainWindow::onStartGetIP);
        return;
    }

    // A drop nobody asked for. Only a tunnel that was up gets here, and the
    // reconnect below starts with connected clear, so at most one follows.
    if (!connected)
        return;
    connected = false;
    trayConnectAction->setText(tr("Connect"));

    // With the kill switch the question follows the cut (above).
    if (!cutOff && options.autoReconnect())
        onClickConnect();
    QTimer::singleShot(1000, this, &MainWindow::onStartGetIP);
}

void MainWindow::askRestoreInternet()
{
    DialogRestoreInternet dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        switch (dialog.selectedAction()) {
        case DialogRestoreInternet::ActionRestore:
            protections->post([ks = killSwitch] { ks->restore(); });
            break;
        case DialogRestoreInternet::ActionRestoreAndReconnect:
            protections->post([ks = killSwitch] { ks->restore(); });
            // The connect's own preparation queues after the restore.
            QTimer::singleShot(100, this, &MainWindow::onClickConnect);
            break;
        default:
            QMessageBox::information(this, QCoreApplication::applicationName(),
                                     tr("Internet will be restored after exiting the program."),
                                     QMessageBox::Ok);
            break;
        }
    }
}

void MainWindow::onConnectionError(QString error)
{
    if (!error.isEmpty())
        QMessageBox::information(this, QCoreApplication::applicationName(), error, QMessageBox::Ok);
    // No kill switch follows an error.
    undoAttemptProtections();
    setReconnecting(false);
    connected = false;
    trayConnectAction->setText(tr("Connect"));
    // Enabled here too: some launch failures end without a disconnected().
    trayConnectAction->setEnabled(true);
    connectPanel()->setState(ConnectWidget::Idle);
    connectPanel()->setConnected(false);
    idle = true;
    updateTrayToolTip();
}

void MainWindow::onStateChanged(QString state)
{
    // Only a tunnel that was up drops inside its run. CONNECTED again comes
    // as connected() (onConnected), which gives the face back.
    if (!connected || reconnecting || state != QLatin1String("RECONNECTING"))
        return;
    qDebug() << "onReconnecting";
    connectTimer.stop();
    setReconnecting(true);
}

void MainWindow::setReconnecting(bool on)
{
    if (on == reconnecting)
        return;
    reconnecting = on;
    connectPanel()->setReconnecting(on);
    updateTrayToolTip();
    if (on)
        reconnectBound.start(kReconnectBoundMs);
    else
        reconnectBound.stop();
}

void MainWindow::undoAttemptProtections()
{
    protections->post([ipv6 = ipv6Protection, dns = dnsLeaks] {
        ipv6->setEnabled(false);
        dns->setEnabled(false);
        dns->releaseTunnelServers();
    });
}

void MainWindow::onClickDisconnect()
{
    // Set before doDisconnect(): a dial-up hang-up reports disconnected()
    // from inside it.
    userDisconnect = true;
    trayConnectAction->setEnabled(false);
    connectPanel()->setState(ConnectWidget::Disconnecting);
    updateTrayToolTip();
    QCoreApplication::processEvents();

    connection->doDisconnect();

    connectPanel()->setState(ConnectWidget::Idle);
    connectPanel()->setConnected(false);
    updateTrayToolTip();
    if (getMyIp)
        getMyIp->startIfIdle();
}

void MainWindow::onClickCancelConnect()
{
    connectAwaitsKeyring = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    connectPanel()->installEventFilter(&ignoreEventsFilter);

    // A connected() already on its way when the user cancels must not make
    // the following disconnected() look like a drop (reconnect, kill switch).
    userDisconnect = true;
    connection->doDisconnect();

    trayConnectAction->setEnabled(true);
    idle = true;
    connectPanel()->setState(ConnectWidget::Idle);
    updateTrayToolTip();

    setEnabled(true);
    QApplication::restoreOverrideCursor();
    connectPanel()->removeEventFilter(&ignoreEventsFilter);
}

void MainWindow::onConnectTimer()
{
    timeConnected = timeConnected.addSecs(1);
    connectPanel()->ui->lblTime->setText(timeConnected.toString(Qt::TextDate));
}

void MainWindow::onStartGetIP()
{
    qDebug() << "onStartGetIP";
    if (getMyIp)
        getMyIp->startIfIdle();
}

void MainWindow::onIpDetected(QString ip)
{
    qDebug().noquote() << QStringLiteral("onIpDetected: ") + ip;
    connectPanel()->ui->lblIP->setText(ip);
}

void MainWindow::onLog(QString log)
{
    // Kept since the program started, within a bound.
    const QString user = attemptUsername.isEmpty() ? Options::instance().username() : attemptUsername;
    connectionLog.append(connectionlog::readable(log, user));
    if (connectionLog.size() > kConnectionLogLines)
        connectionLog.removeFirst();
}

void MainWindow::onServerSelected(SelectedServer selectedServer)
{
    Options::instance().setSelectedServer(selectedServer);
    updateServerInfo();
    showPanel(connectPanel());
    connectPanel()->ui->tbConnect->setFocus(Qt::OtherFocusReason);
}

void MainWindow::onClickSelectServer()
{
    SelectServerWidget *servers = serverPanel();
    if (servers->visibleServerCount() == 0) {
        if (servers->unfilteredServerCount() == 0) {
            QMessageBox::information(this, QCoreApplication::applicationName(),
                                     tr("No matching servers for the current settings"),
                                     QMessageBox::Ok);
            return;
        }
        servers->resetFilters();
    }
    showPanel(servers);
    servers->fillRegions();
    servers->selectSavedServer();
    servers->onRefreshPing();
}

void MainWindow::ensureServerSelected(QString &hostname)
{
    if (!hostname.isEmpty())
        return;
    const Options &options = Options::instance();
    QVector<ServerInfo *> byPing;
    serverPanel()->serversByPing(byPing);

    // The fastest server the table would list with its own filters off.
    const ServerChoice choice = ServerChoice::fromOptions(options, ovpnConfigs).anyListed();
    for (ServerInfo *server : byPing) {
        if (choice.fits(*server)) {
            hostname = server->hostname;
            break;
        }
    }
    if (hostname.isEmpty()) {
        if (choice.protocol == PROTO_OPENVPN) {
            if (ovpnConfigs)
                hostname = ovpnConfigs->firstConfigHostname(choice.topology, choice.transport, choice.port);
        } else if (ServerInfo *first = getServerList->findFirstServer(choice.protocol, choice.topology)) {
            hostname = first->hostname;
        }
    }
    Options::instance().saveSelectedServer();
}

void MainWindow::updateServerInfo()
{
    Options &options = Options::instance();
    SelectedServer &selected = options.selectedServer();
    if (selected.hostname.isEmpty()) {
        connectPanel()->setServerText(QString());
        connectPanel()->ui->lblProtocol->setText(QString());
        connectPanel()->ui->lblTopology->setText(QString());
        return;
    }

    const ServerInfo *server = getServerList ? getServerList->findServer(selected.hostname) : nullptr;
    if (server) {
        connectPanel()->setServerText(server->location + QStringLiteral(", ") + server->countryCode);
        popupConnected->setLocation(server->location);
    } else {
        // A stored server the list no longer has: name it rather than show
        // another one's place.
        connectPanel()->setServerText(selected.hostname);
        popupConnected->setLocation(selected.hostname);
    }

    const int transport = options.openVpnProtocol();
    const int topology = options.topology();
    selected.port = options.openVpnPort();
    if (selected.port == OPENVPN_PORT_AUTOMATIC && ovpnConfigs) {
        const QList<int> ports = ovpnConfigs->portsForServer(selected.hostname, transport, topology);
        if (!ports.isEmpty())
            selected.port = ports.at(int(QRandomGenerator::global()->bounded(quint32(ports.size()))));
    }
    options.saveSelectedServer();
    updateTrayToolTip();

    if (const codes::TopologyText *t = codes::topology(topology))
        connectPanel()->ui->lblTopology->setText(codes::shown(t->label));

    const codes::ProtocolText *dialUp = codes::protocol(options.protocol());
    if (dialUp && dialUp->code != PROTO_OPENVPN) {
        connectPanel()->ui->lblProtocol->setText(QLatin1String(dialUp->label));
    } else {
        // OpenVPN, and a code no table row has, show the cipher of the file.
        const QString openVpn = QLatin1String(codes::protocol(PROTO_OPENVPN)->label);
        const QString label = ovpnConfigs
            ? ovpnConfigs->cipherLabel(selected.hostname, transport, topology, selected.port)
            : QString();
        connectPanel()->ui->lblProtocol->setText(
            label.isEmpty() ? openVpn : openVpn + QStringLiteral(" - ") + OVPNConfigs::tr(qPrintable(label)));
    }
}

void MainWindow::updateTrayToolTip()
{
    // Read, not built: the tooltip is set in the constructor too, before
    // the connect panel exists.
    const QString server = connectWidget ? connectWidget->serverText() : QString();
    const auto withServer = [&server](const QString &bare, const QString &to) {
        return server.isEmpty() ? bare : to.arg(server);
    };
    QString state;
    if (currentPanel == splashWidget || !connectWidget)
        state = tr("Starting");
    else if (connectWidget->state() == ConnectWidget::Disconnecting)
        state = tr("Disconnecting");
    else if (connected && reconnecting)
        state = withServer(tr("Reconnecting..."), tr("Reconnecting to %1..."));
    else if (connected)
        state = withServer(tr("Connected"), tr("Connected to %1"));
    else if (connectWidget->state() == ConnectWidget::Connecting)
        state = withServer(tr("Connecting"), tr("Connecting to %1"));
    else
        state = tr("Disconnected");
    trayIcon.setToolTip(QCoreApplication::applicationName() + QStringLiteral(" - ") + state);
}

void MainWindow::onMenuSettings()
{
    if (!getServerList)
        return;
    DialogSettings dialog(this, ovpnConfigs, getServerList->protocolTopologies(), idle);
    Options &options = Options::instance();
    const bool webRTCBefore = options.webRTC();
    if (dialog.exec() != QDialog::Accepted)
        return;

    if (connected && options.killSwitch())
        protections->post([ks = killSwitch] { ks->saveGateways(); });

    SelectedServer &selected = options.selectedServer();
    const ServerChoice choice = ServerChoice::fromOptions(options, ovpnConfigs).anyListed();
    const QVector<ServerInfo *> &servers = getServerList->servers();
    const bool fits = std::any_of(servers.begin(), servers.end(), [&](const ServerInfo *s) {
        return s->hostname == selected.hostname && choice.fits(*s);
    });
    if (!fits) {
        selected.hostname.clear();
        ensureServerSelected(selected.hostname);
    }
    updateServerInfo();

    if (options.webRTC() != webRTCBefore)
        protections->post([webRTC = webRTCProtection, on = options.webRTC()] { webRTC->setEnabled(on); });
}

bool MainWindow::offerProgramUpdate()
{
    Options &options = Options::instance();
    if (!options.checkUpdate() || !ovpnConfigs)
        return false;
    const QString remote = ovpnConfigs->appVersion();
    if (!isNewerVersion(remote, QStringLiteral(VORLENVPN_VERSION_TEXT)))
        return false;

    bool showAtStartup = true;
    bool download = false;
    {
        DialogUpdateAvailable offer(this, tr("New version %1 available. Download and install it?").arg(remote));
        offer.exec();
        showAtStartup = offer.showAtStartup();
        download = offer.downloadChosen();
    }
    if (!showAtStartup)
        options.setCheckUpdate(false);
    if (!download)
        return false;
    if (!platform::startsDownloadedInstaller()) {
        // A package system: what to install is on the download page, never
        // the Windows installer the version document names.
        const QUrl page = ServiceEndpoints::downloadPageUrl();
        if (!QDesktopServices::openUrl(page)) {
            QMessageBox::information(this, QCoreApplication::applicationName(),
                                     tr("No web browser could be opened. Get the new version from %1")
                                         .arg(page.toString()),
                                     QMessageBox::Ok);
        }
        return false;
    }

    const QString address = ovpnConfigs->appAddress();
    auto *worker = new DownloadFile(address, this);
    {
        DialogDownloadUpdate progress(worker, this);
        connect(worker, &DownloadFile::downloadProgress, &progress, &DialogDownloadUpdate::onDownloadProgress);
        connect(worker, &QThread::finished, &progress, &QWidget::close);
        worker->start(QThread::InheritPriority);
        progress.exec();
    }   // the dialog has waited for the worker's thread

    bool started = false;
    if (worker->succeeded()) {
        const QString path = updates::storeVerifiedInstaller(worker->downloadedData(),
                                                             updates::fetchInstallerSignature(address));
        // Started first, closed after: a failed start keeps the program running.
        if (!path.isEmpty() && updates::startInstaller(path)) {
            started = true;
            close();
        }
    } else if (!worker->stopRequested()) {
        QMessageBox::information(this, QCoreApplication::applicationName(),
                                 tr("Error downloading file, please contact support"),
                                 QMessageBox::Ok);
    }
    delete worker;
    return started;
}
