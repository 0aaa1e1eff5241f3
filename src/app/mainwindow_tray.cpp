// Tray icon, the two menus, and how the frameless window minimises and closes.
#include "app/mainwindow.h"

#include "dialogs/gui/dialogabout.h"
#include "connection/connection.h"
#include "dialogs/gui/showlog.h"
#include "support/gui/dialogfeedback.h"
#include "support/gui/dialogsupport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>

void MainWindow::onClickSettings(int x, int y)
{
    mainMenu.exec(QPoint(x, y));
}

void MainWindow::onMenuSupport()
{
    DialogSupport dialog(this, connectionLog);
    dialog.exec();
}

void MainWindow::onMenuFeedback()
{
    DialogFeedback dialog(this);
    dialog.exec();
}

void MainWindow::onMenuConnectionLog()
{
    ShowLog dialog(this, connectionLog);
    // Follows while open: onLog has appended the line when this runs.
    connect(connection, &Connection::log, &dialog, [this, &dialog] { dialog.appendLine(connectionLog.last()); });
    dialog.exec();
}

void MainWindow::onMenuAbout()
{
    DialogAbout dialog(this);
    dialog.exec();
}

void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) {
        showNormal();
        activateWindow();
    }
}

void MainWindow::onTrayMenuShow()
{
    showNormal();
    activateWindow();
}

void MainWindow::bringToFront()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::onTrayMenuConnect()
{
    if (!connected)
        onClickConnect();
    else
        onClickDisconnect();
}

void MainWindow::onTrayMenuQuit()
{
    quitRequested = true;
    showNormal();
    activateWindow();
    close();
}

void MainWindow::quitOnRequest()
{
    quitRequested = true;
    hide();
    beginQuit();
}

void MainWindow::onCaptionClose()
{
    quitRequested = true;
    close();
}

void MainWindow::hideToTray()
{
    // Hidden at once rather than minimised first: a window the program
    // asked the window manager to iconify and then hid came back iconified
    // on its next show about every other time (openbox, Qt's xcb), and
    // changeEvent hid it again, so a click on the tray icon seemed to do
    // nothing. A minimise the desktop asks for still comes through
    // changeEvent.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void MainWindow::changeEvent(QEvent *event)
{
    // Hidden on minimise, so only the tray icon remains. Without a tray
    // there would be no way back (and a second start is refused), so then
    // the window just minimises.
    if (event->type() == QEvent::WindowStateChange && isMinimized()
        && QSystemTrayIcon::isSystemTrayAvailable()) {
        QTimer::singleShot(0, this, &QWidget::hide);
        event->ignore();
        return;
    }
    QWidget::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (quitRequested && connected) {
        show();
        const auto answer = QMessageBox::question(this, tr("Exit"),
                                                  tr("VPN connection is active. Disconnect and exit?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::No) {
            event->ignore();
            return;
        }
    }
    QWidget::closeEvent(event);
    beginQuit();
}
