/*
 * Builds two frameless notice windows from their generated forms. Each constructor registers the
 * popup as event filter on its own lblMore label, so a press there reaches eventFilter, which
 * opens the IP lookup page through one shared helper.
 */
#include "app/popupwidgets.h"
#include "settings/serviceendpoints.h"
#include "ui_popupwidgetconnected.h"
#include "ui_popupwidgetdisconnected.h"

#include <QDesktopServices>
#include <QEvent>

static void makePopupWindow(QWidget *popup)
{
    // Qt::SplashScreen makes the popup a top-level window even when it has a parent; without a
    // window type it would be drawn inside that parent.
    popup->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popup->setAttribute(Qt::WA_TranslucentBackground);
}

static void openLookupPageOnPress(QObject *watched, QObject *lblMore, QEvent *event)
{
    if (watched == lblMore && event->type() == QEvent::MouseButtonPress)
        QDesktopServices::openUrl(ServiceEndpoints::ipLookupHomeUrl());
}

PopupWidgetConnected::PopupWidgetConnected(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PopupWidgetConnected)
{
    ui->setupUi(this);
    makePopupWindow(this);
    // Must follow setupUi, which creates lblMore.
    ui->lblMore->installEventFilter(this);
}

PopupWidgetConnected::~PopupWidgetConnected()
{
    // Frees only the struct of pointers; the labels are child widgets that QWidget's destructor
    // deletes.
    delete ui;
}

void PopupWidgetConnected::setLocation(const QString &location)
{
    ui->lblConnectedTo->setText(tr("Connected to %1").arg(location));
}

QString PopupWidgetConnected::connectedToText() const
{
    return ui->lblConnectedTo->text();
}

bool PopupWidgetConnected::eventFilter(QObject *watched, QEvent *event)
{
    openLookupPageOnPress(watched, ui->lblMore, event);
    // The base returns false, so the label still receives the press.
    return QWidget::eventFilter(watched, event);
}

PopupWidgetDisconnected::PopupWidgetDisconnected(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PopupWidgetDisconnected)
{
    ui->setupUi(this);
    makePopupWindow(this);
    ui->lblMore->installEventFilter(this);
}

PopupWidgetDisconnected::~PopupWidgetDisconnected()
{
    delete ui;
}

bool PopupWidgetDisconnected::eventFilter(QObject *watched, QEvent *event)
{
    openLookupPageOnPress(watched, ui->lblMore, event);
    return QWidget::eventFilter(watched, event);
}
