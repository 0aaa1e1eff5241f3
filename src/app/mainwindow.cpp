#include "app/mainwindow.h"

#include <QCoreApplication>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    QCoreApplication::setOrganizationName("VorlenVPN");
    QCoreApplication::setApplicationName("VorlenVPN");
    setWindowFlags(Qt::FramelessWindowHint);
    setFixedSize(344, 634);
    setWindowTitle("VorlenVPN");
}

MainWindow::~MainWindow() = default;
