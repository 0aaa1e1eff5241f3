#include "app/mainwindow.h"

#include <QCloseEvent>

// Tray and window behaviour: filled in with the dialogs.
void MainWindow::onClickSettings(int, int) {}
void MainWindow::onMenuSupport() {}
void MainWindow::onMenuFeedback() {}
void MainWindow::onMenuConnectionLog() {}
void MainWindow::onMenuAbout() {}
void MainWindow::onTrayMenuConnect() {}
void MainWindow::onTrayMenuShow() {}
void MainWindow::onTrayMenuQuit() {}
void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason) {}
void MainWindow::onCaptionClose() {}
void MainWindow::changeEvent(QEvent *event) { QWidget::changeEvent(event); }
void MainWindow::closeEvent(QCloseEvent *event) { QWidget::closeEvent(event); }
