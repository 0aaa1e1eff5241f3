#include "app/connectwidget.h"
#include "display/gui/enterpress.h"
#include "ui_connectwidget.h"

#include <QApplication>

ConnectWidget::ConnectWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ConnectWidget)
{
    ui->setupUi(this);
    ui->tbConnect->setGeometry(30, 27, 226, 59);
    ui->tbSelectServer->setGeometry(256, 27, 59, 59);
    ui->tbDisconnect->setGeometry(30, 27, 285, 59);
    ui->tbDisconnecting->setGeometry(30, 27, 285, 59);
    ui->tbConnecting->setGeometry(30, 27, 226, 59);
    ui->tbCancelConnecting->setGeometry(256, 27, 59, 59);

    // Dark text on the orange connecting face: white on it reads at 2:1.
    ui->tbConnecting->setTitleColor(QColor(74, 38, 0));
    ui->tbConnecting->setSubtitleColor(QColor(74, 38, 0));
    ui->tbConnect->setTitle(tr("Connect"));
    ui->tbConnecting->setTitle(tr("Connecting..."));
    ui->tbDisconnect->setTitle(tr("Disconnect"));
    ui->tbDisconnecting->setTitle(tr("Disconnecting..."));

    // The two passing faces do nothing when pressed, so they take no focus;
    // a state change moves the focus to the face's own button (setState).
    ui->tbConnecting->setFocusPolicy(Qt::NoFocus);
    ui->tbDisconnecting->setFocusPolicy(Qt::NoFocus);
    ui->tbSelectServer->setAccessibleName(tr("Choose server"));
    ui->tbSelectServer->setToolTip(tr("Choose server"));
    ui->tbCancelConnecting->setAccessibleName(tr("Cancel connecting"));
    ui->tbCancelConnecting->setToolTip(tr("Cancel connecting"));
    ui->lblState->setAccessibleName(tr("Connection state"));
    display::pressOnEnter(ui->tbSelectServer);
    display::pressOnEnter(ui->tbCancelConnecting);

    ui->tbConnect->show();
    ui->tbSelectServer->show();
    ui->tbDisconnect->hide();
    ui->tbDisconnecting->hide();
    ui->tbConnecting->hide();
    ui->tbCancelConnecting->hide();
}

ConnectWidget::~ConnectWidget()
{
    delete ui;
}

void ConnectWidget::setState(int state)
{
    if (state < Idle || state > Disconnecting)
        return;
    m_state = state;
    // Taken before the faces change: hiding the focused face would already
    // have passed the focus on to the next control outside the panel.
    QWidget *focused = QApplication::focusWidget();
    ui->tbConnect->setVisible(state == Idle);
    ui->tbSelectServer->setVisible(state == Idle);
    ui->tbConnecting->setVisible(state == Connecting);
    ui->tbCancelConnecting->setVisible(state == Connecting);
    ui->tbDisconnect->setVisible(state == Connected);
    ui->tbDisconnecting->setVisible(state == Disconnecting);

    // Keyboard users stay on the panel: the focus follows to the state's
    // button, and a screen reader announces it with its name.
    if (focused && (isAncestorOf(focused) || !focused->isVisible())) {
        // Disconnecting has no button: the panel itself holds the focus
        // until Connect comes back.
        QWidget *target = state == Idle ? static_cast<QWidget *>(ui->tbConnect)
            : state == Connecting       ? static_cast<QWidget *>(ui->tbCancelConnecting)
            : state == Connected        ? static_cast<QWidget *>(ui->tbDisconnect)
                                        : static_cast<QWidget *>(this);
        if (target && target != focused)
            target->setFocus(Qt::OtherFocusReason);
    }
}

void ConnectWidget::setConnected(bool connected)
{
    if (connected) {
        ui->lblState->setStyleSheet(QStringLiteral(
            "background-color: rgb(40, 115, 26); color: white; font: 20px \"Open Sans\"; font-weight: 500;"));
        ui->lblState->setText(tr("CONNECTED"));
        ui->lblState->setAccessibleDescription(ui->lblState->text());
    } else {
        ui->lblState->setStyleSheet(QStringLiteral(
            "background-color: rgb(93, 5, 5); color: white; font: 20px \"Open Sans\"; font-weight: 500;"));
        ui->lblState->setText(tr("DISCONNECTED"));
        ui->lblState->setAccessibleDescription(ui->lblState->text());
    }
}

void ConnectWidget::setReconnecting(bool on)
{
    ui->tbConnecting->setTitle(on ? tr("Reconnecting...") : tr("Connecting..."));
    if (!on)
        return;
    setState(Connecting);
    ui->lblState->setStyleSheet(QStringLiteral(
        "background-color: rgb(204, 122, 0); color: white; font: 20px \"Open Sans\"; font-weight: 500;"));
    ui->lblState->setText(tr("RECONNECTING..."));
}

void ConnectWidget::setServerText(const QString &text)
{
    m_serverText = text;
    ui->tbConnect->setSubtitle(text);
    ui->tbConnecting->setSubtitle(text);
    ui->tbDisconnect->setSubtitle(text);
    ui->tbDisconnecting->setSubtitle(text);
}
