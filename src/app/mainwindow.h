#pragma once
#include "app/appignoreeventsfilter.h"
#include "platform/servicecontrol.h"
#include "settings/selectedserver.h"

#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>
#include <QWidget>

namespace Ui {
class MainWindow;
}

class QAction;
class QCloseEvent;
class QEvent;
class SplashWidget;
class GetServerList;
class OVPNConfigs;
class ConnectWidget;
class SelectServerWidget;
class GetMyIp;
class Connection;
class KillSwitch;
class WebRTCProtection;
class IPv6Protection;
class DnsLeaks;
class CheckInternetConnection;
class PopupWidgetConnected;
class PopupWidgetDisconnected;
class HelperCheck;
class ProtectionQueue;

// The only top-level window and the program's controller: owns every
// long-lived object and drives start-up, the connect flow and the tray.
// Construction, start-up and quit live in mainwindow.cpp, the connect flow
// in mainwindow_flow.cpp, tray and window behaviour in mainwindow_tray.cpp.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

public slots:
    // Shows the window again, also out of the tray, and raises it.
    void bringToFront();
    // The program's own minimise (the caption's button, once connected, a
    // start with --minimized): into the tray where there is one.
    void hideToTray();
    // The system ends the program: as a quit from the menu, without asking,
    // so the tunnel and the protections end with it.
    void quitOnRequest();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onInternetConnectionActive();
    void onClickSelectServer();
    void onServerListReceived();
    void onOVPNConfigsReceived();
    void onClickSettings(int x, int y);
    void onMenuSettings();
    void onMenuSupport();
    void onMenuFeedback();
    void onMenuConnectionLog();
    void onMenuAbout();
    void onTrayMenuConnect();
    void onTrayMenuShow();
    void onTrayMenuQuit();
    void onErrorGettingServerList(QString str);
    void onServerSelected(SelectedServer selectedServer);
    void onIpDetected(QString ip);
    void onClickConnect();
    void onClickCancelConnect();
    void onClickDisconnect();
    void onConnected();
    void onDisconnected();
    void onConnectionError(QString error);
    void onStateChanged(QString state);
    void onLog(QString log);
    void onConnectTimer();
    void onStartGetIP();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onCaptionClose();
    void onAboutToQuit();
    void onFirstPingFinished();
    void onHelperChecked(platform::ServiceAccess access);

private:
    // Start-up and quit (mainwindow.cpp).
    void showPanel(QWidget *panel);
    // Built on first use, or in the first turns of the event loop.
    ConnectWidget *connectPanel();
    SelectServerWidget *serverPanel();
    void placePanel(QWidget *panel);
    void finishStartup();
    void showBuiltInListNotice();
    static bool isNewerVersion(const QString &candidate, const QString &current);
    void cleanup();
    void placePopup(QWidget *popup);
    // After the start-up recovery: the internet wait and the helper check.
    void startWorkers();
    // The user's quit: the tunnel goes down and the protections undo their
    // changes while the event loop turns; the program's quit follows when
    // both are done (beginQuit, quitWhenDone).
    void beginQuit();
    void quitWhenDone();

    // The update step of finishStartup (mainwindow_flow.cpp), called only
    // while "checkUpdate" is on: offers, downloads and starts a newer
    // program. Returns true when the installer was started and the window
    // is closing, so start-up must not go on (no connect on start).
    bool offerProgramUpdate();

    // Connect flow (mainwindow_flow.cpp).
    void ensureServerSelected(QString &hostname);
    void updateServerInfo();
    // The tray icon's tooltip: the program, the state and the server.
    void updateTrayToolTip();
    // After a drop cut the internet: restore it, and reconnect, or not.
    void askRestoreInternet();
    // Undoes what an attempt that ends without a disconnected() of its own
    // (an error, a cancel before the hand-over) may have left: the IPv6
    // block, the DNS protection and the tunnel's name servers, also those
    // of the run before it, whose end no longer reaches the window.
    void undoAttemptProtections();
    // The reconnecting face (panel, strip, tray tooltip) and its bound.
    void setReconnecting(bool on);

    Ui::MainWindow *ui;
    SplashWidget *splashWidget = nullptr;
    GetServerList *getServerList = nullptr;
    OVPNConfigs *ovpnConfigs = nullptr;
    ConnectWidget *connectWidget = nullptr;
    SelectServerWidget *selectServerWidget = nullptr;
    QWidget *currentPanel = nullptr;
    bool idle = true;
    QStringList connectionLog;
    GetMyIp *getMyIp = nullptr;
    Connection *connection = nullptr;
    AppIgnoreEventsFilter ignoreEventsFilter;
    KillSwitch *killSwitch = nullptr;
    bool firstPingDone = false;
    bool configsReady = false;
    QTimer connectTimer;
    QTime timeConnected;
    QMenu mainMenu;
    bool userDisconnect = false;
    bool connected = false;
    QSystemTrayIcon trayIcon;
    QMenu trayMenu;
    QAction *trayConnectAction = nullptr;
    bool quitRequested = false;
    // A drop inside the run: OpenVPN reconnects by itself. Bounded, then
    // treated as the drop it is.
    bool reconnecting = false;
    QTimer reconnectBound;
    static constexpr int kReconnectBoundMs = 30000;
    WebRTCProtection *webRTCProtection = nullptr;
    IPv6Protection *ipv6Protection = nullptr;
    DnsLeaks *dnsLeaks = nullptr;
    CheckInternetConnection *internetCheck = nullptr;
    PopupWidgetConnected *popupConnected = nullptr;
    PopupWidgetDisconnected *popupDisconnected = nullptr;

    // The credentials of the attempt under way, stored only once the server
    // has accepted them (when "Remember me" was ticked).
    QString attemptUsername;
    QString attemptPassword;
    bool rememberAttempt = false;
    static constexpr int kConnectionLogLines = 20000;
    HelperCheck *helperCheck = nullptr;
    // Every helper command of the protections runs there, in order.
    ProtectionQueue *protections = nullptr;
    // A connect waits for the keyring's first answer.
    bool connectAwaitsKeyring = false;
    // The latest connect; its hand-over to the engine follows the
    // protections' preparation, unless a newer one or a cancel came.
    quint64 connectAttempt = 0;
    bool quitting = false;
    bool connectionEnded = false;

    friend class MainWindowProbe; // tests/support/mainwindowprobe.h
};
