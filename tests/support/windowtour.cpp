/*
 * Starts a real main window on top of StartupFixture and then moves it from stop to stop by name.
 * start() must succeed before show() is called, because show() looks up the panels in the window
 * and uses them unchecked. Each show() first clears what the previous stop left behind, sets the
 * connect panel's state, and then opens a dialog, finds a popup or falls back to the main window
 * itself. The open dialog and popup are tracked through QPointers, which become null when the
 * widget is destroyed.
 */
#include "support/windowtour.h"

#include "app/connectwidget.h"
#include "app/mainwindow.h"
#include "app/popupwidgets.h"
#include "configs/ovpnconfigs.h"
#include "dialogs/gui/dialogabout.h"
#include "dialogs/gui/showlog.h"
#include "protection/gui/dialogrestoreinternet.h"
#include "servers/getserverlist.h"
#include "servers/gui/selectserverwidget.h"
#include "settings/gui/dialoggetusername.h"
#include "settings/gui/dialogsettings.h"
#include "support/gui/dialogfeedback.h"
#include "support/gui/dialogsupport.h"
#include "support/startupfixture.h"
#include "ui_connectwidget.h"
#include "updates/gui/dialogdownloadupdate.h"
#include "updates/gui/dialogupdateavailable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

// Polls ready() while running the event loop, so timers, sockets and paints that the condition
// depends on can make progress. The condition is checked once more at the end, so one that turns
// true in the last round still counts.
static bool waitFor(const std::function<bool()> &ready, int timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!ready() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return ready();
}

WindowTour::WindowTour() = default;

WindowTour::~WindowTour()
{
    // The dialog goes before the window it was opened over; a null QPointer makes this a no-op.
    // The fixture is a member and is destroyed after this body, so the site and helper socket
    // outlast the window.
    delete dialog;
    delete window;
}

bool WindowTour::start(QString *error)
{
    startup = std::make_unique<StartupFixture>();
    if (!startup->start(error))
        return false;

    window = new MainWindow();
    window->show();
    ConnectWidget *panel = nullptr;
    // The panel is looked up again on each round, since it may not exist yet when the window is
    // first shown.
    if (!waitFor([&] {
            panel = window->findChild<ConnectWidget *>();
            return panel && panel->isVisible();
        })) {
        *error = QStringLiteral("the connect panel did not appear");
        return false;
    }
    // Gives the address label a known text, so it is not empty when a test collects the texts.
    panel->ui->lblIP->setText(QStringLiteral("127.0.0.1"));
    return true;
}

QStringList WindowTour::stops()
{
    return {QStringLiteral("connect"), QStringLiteral("connecting"), QStringLiteral("connected"),
            QStringLiteral("servers"), QStringLiteral("settings"), QStringLiteral("username"),
            QStringLiteral("support"), QStringLiteral("feedback"), QStringLiteral("log"),
            QStringLiteral("about"), QStringLiteral("update"), QStringLiteral("download"),
            QStringLiteral("restore"), QStringLiteral("popup-connected"),
            QStringLiteral("popup-disconnected")};
}

QWidget *WindowTour::show(const QString &stop)
{
    // Dialogs delete themselves on close, so this may already be null. Popups belong to the main
    // window and are only hidden.
    delete dialog;
    if (popup)
        popup->hide();
    auto *panel = window->findChild<ConnectWidget *>();
    auto *servers = window->findChild<SelectServerWidget *>();

    // Stops other than these two use Idle, so "settings" opened after "connected" does not inherit
    // the connected look.
    const int state = stop == QLatin1String("connecting") ? ConnectWidget::Connecting
        : stop == QLatin1String("connected")              ? ConnectWidget::Connected
                                                          : ConnectWidget::Idle;
    if (stop == QLatin1String("servers")) {
        // Called by name through the meta-object; the direct connection runs it before the next
        // line.
        QMetaObject::invokeMethod(window, "onClickSelectServer", Qt::DirectConnection);
    } else if (servers->isVisible()) {
        // Coming from "servers", the two panels are swapped back by hand.
        servers->hide();
        panel->show();
    }
    panel->setState(state);
    panel->setConnected(state == ConnectWidget::Connected);

    QWidget *shown = nullptr;
    if (stop == QLatin1String("settings")) {
        // Without a server list the dialog gets an empty topology map.
        const auto *list = window->findChild<GetServerList *>();
        shown = new DialogSettings(window, window->findChild<OVPNConfigs *>(),
                                   list ? list->protocolTopologies() : QMap<int, QList<int>>(), true);
    } else if (stop == QLatin1String("username")) {
        shown = new DialogGetUsername(window, QString(), QString());
    } else if (stop == QLatin1String("support")) {
        shown = new DialogSupport(window, {QStringLiteral("a log line")});
    } else if (stop == QLatin1String("feedback")) {
        shown = new DialogFeedback(window);
    } else if (stop == QLatin1String("log")) {
        shown = new ShowLog(window, {QStringLiteral("a log line")});
    } else if (stop == QLatin1String("about")) {
        shown = new DialogAbout(window);
    } else if (stop == QLatin1String("update")) {
        shown = new DialogUpdateAvailable(window, QStringLiteral("1.13"));
    } else if (stop == QLatin1String("download")) {
        shown = new DialogDownloadUpdate(nullptr, window);
    } else if (stop == QLatin1String("restore")) {
        shown = new DialogRestoreInternet(window);
    } else if (stop.startsWith(QLatin1String("popup-"))) {
        // The notices are windows of their own, kept by the main window.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            const bool wanted = stop == QLatin1String("popup-connected")
                ? qobject_cast<PopupWidgetConnected *>(w) != nullptr
                : qobject_cast<PopupWidgetDisconnected *>(w) != nullptr;
            if (wanted) {
                popup = w;
                w->show();
                return w;
            }
        }
        // Reached when the main window has not created the wanted popup.
        return nullptr;
    } else if (!stops().contains(stop)) {
        return nullptr;
    }
    // The four main window stops created no dialog, so the window itself is the result.
    if (!shown) {
        window->activateWindow();
        return window;
    }
    // Lets a test close the dialog itself: the object is then deleted and the QPointer cleared, so
    // the next show() does not delete it twice.
    shown->setAttribute(Qt::WA_DeleteOnClose);
    dialog = shown;
    shown->show();
    shown->activateWindow();
    return shown;
}
