/*
 * Wraps a pointer to a window and hands out its private state: fields mostly by reference, so a
 * test can read or overwrite them in place, and private methods through calls that pass their
 * arguments on unchanged. A test gets one from the probe() overloads and can use it as a
 * short-lived value, since it holds nothing but the pointer. Assigning to a flag or pointer this
 * way changes that field alone; no window code runs.
 */
#pragma once
// The one way tests and benchmarks reach the main window's internals: the
// window declares this class its friend and nothing else. A test that needs
// another internal adds an accessor here instead of a friend of its own.
#include "app/mainwindow.h"

#include <memory>

class MainWindowProbe
{
public:
    explicit MainWindowProbe(MainWindow *window) : w(window) {}

    Ui::MainWindow *ui() const { return w->ui; }
    // A reference to the pointer itself, so a test can swap or null the window's member as well as
    // use the object. It refers into the window, not the probe, and stays usable after a temporary
    // probe is gone.
    SplashWidget *&splashWidget() const { return w->splashWidget; }
    GetServerList *&getServerList() const { return w->getServerList; }
    OVPNConfigs *&ovpnConfigs() const { return w->ovpnConfigs; }
    // The panels come by value from the window's own lookup functions, so they cannot be
    // reassigned from here.
    ConnectWidget *connectWidget() const { return w->connectPanel(); }
    SelectServerWidget *selectServerWidget() const { return w->serverPanel(); }
    QWidget *&currentPanel() const { return w->currentPanel; }
    bool &idle() const { return w->idle; }
    QStringList &connectionLog() const { return w->connectionLog; }
    GetMyIp *&getMyIp() const { return w->getMyIp; }
    Connection *&connection() const { return w->connection; }
    KillSwitch *&killSwitch() const { return w->killSwitch; }
    bool &firstPingDone() const { return w->firstPingDone; }
    bool &configsReady() const { return w->configsReady; }
    QTime &timeConnected() const { return w->timeConnected; }
    QMenu &mainMenu() const { return w->mainMenu; }
    bool &connected() const { return w->connected; }
    bool &reconnecting() const { return w->reconnecting; }
    // Timers, menus and the tray icon are QObjects held by value in the window; they cannot be
    // copied, hence the reference.
    QTimer &reconnectBound() const { return w->reconnectBound; }
    QTimer &connectTimer() const { return w->connectTimer; }
    QSystemTrayIcon &trayIcon() const { return w->trayIcon; }
    QMenu &trayMenu() const { return w->trayMenu; }
    QAction *&trayConnectAction() const { return w->trayConnectAction; }
    DnsLeaks *&dnsLeaks() const { return w->dnsLeaks; }
    ProtectionQueue *&protections() const { return w->protections; }
    CheckInternetConnection *&internetCheck() const { return w->internetCheck; }
    PopupWidgetConnected *&popupConnected() const { return w->popupConnected; }
    PopupWidgetDisconnected *&popupDisconnected() const { return w->popupDisconnected; }

    void placePopup(QWidget *popup) const { w->placePopup(popup); }
    void updateServerInfo() const { w->updateServerInfo(); }
    void onConnectTimer() const { w->onConnectTimer(); }
    void onCaptionClose() const { w->onCaptionClose(); }
    void onMenuSettings() const { w->onMenuSettings(); }
    void onMenuSupport() const { w->onMenuSupport(); }
    void onMenuFeedback() const { w->onMenuFeedback(); }
    void onMenuConnectionLog() const { w->onMenuConnectionLog(); }
    void onMenuAbout() const { w->onMenuAbout(); }
    void onTrayMenuShow() const { w->onTrayMenuShow(); }
    void onTrayMenuQuit() const { w->onTrayMenuQuit(); }
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason) const { w->onTrayActivated(reason); }

    static bool isNewerVersion(const QString &candidate, const QString &current)
    {
        return MainWindow::isNewerVersion(candidate, current);
    }

private:
    // Not owned: the window must outlive the probe and the references taken from it.
    MainWindow *w;
};

inline MainWindowProbe probe(MainWindow &w) { return MainWindowProbe(&w); }
inline MainWindowProbe probe(MainWindow *w) { return MainWindowProbe(w); }
// Borrows the pointer; ownership stays with the unique_ptr.
inline MainWindowProbe probe(const std::unique_ptr<MainWindow> &w) { return MainWindowProbe(w.get()); }
