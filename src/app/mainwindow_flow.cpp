#include "app/mainwindow.h"

// Connect flow: filled in as the engine and panels land.
void MainWindow::onClickSelectServer() {}
void MainWindow::onMenuSettings() {}
void MainWindow::onServerSelected(SelectedServer) {}
void MainWindow::onIpDetected(QString) {}
void MainWindow::onClickConnect() {}
void MainWindow::onClickCancelConnect() {}
void MainWindow::onClickDisconnect() {}
void MainWindow::onConnected() {}
void MainWindow::onDisconnected() {}
void MainWindow::onConnectionError(QString) {}
void MainWindow::onLog(QString log) { connectionLog.append(log); }
void MainWindow::onConnectTimer() {}
void MainWindow::onStartGetIP() {}
void MainWindow::ensureServerSelected(QString &) {}
void MainWindow::updateServerInfo() {}
bool MainWindow::offerProgramUpdate() { return false; }
