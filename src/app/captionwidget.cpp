/*
 * Builds a title bar from a painted image and three icon buttons, and moves the whole top-level
 * window by mouse. A left press stores the pointer's offset from the window's corner, moves keep
 * the corner at that offset, and release ends the drag. Close and minimize clicks are forwarded as
 * signals unchanged; the settings click is first turned into a screen position.
 */
#include "app/captionwidget.h"
#include "display/gui/art.h"
#include "display/gui/enterpress.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

// x is the left edge within the caption; top and size are fixed. label serves as both tooltip and
// accessible name, since the button shows only an icon.
static QToolButton *makeCaptionButton(QWidget *parent, const char *name, int x, const QString &icon,
                                      const QString &label)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, 15, 23, 23);
    // A disabled button (settings during start-up) shows faded, not the
    // style's grey, which is hard to tell from the light icon on dark red.
    const QPixmap normal = display::artPixmap(icon);
    QPixmap faded(normal.size());
    // Without the same ratio, a high-resolution icon would be drawn into the faded copy at the
    // wrong scale.
    faded.setDevicePixelRatio(normal.devicePixelRatio());
    faded.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter p(&faded);
        p.setOpacity(0.35);
        p.drawPixmap(0, 0, normal);
    }
    QIcon buttonIcon(normal);
    buttonIcon.addPixmap(faded, QIcon::Disabled);
    button->setIcon(buttonIcon);
    button->setIconSize(QSize(23, 23));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    display::pressOnEnter(button);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid transparent; border-radius: 3px; background: transparent; }"
        "QToolButton:hover { background-color: rgba(255, 255, 255, 30); }"
        "QToolButton:pressed { background-color: rgba(0, 0, 0, 60); }"
        "QToolButton:focus { border-color: white; }"));
    return button;
}

CaptionWidget::CaptionWidget(QWidget *parent)
    : QWidget(parent)
    , titleImage(display::artPixmap(QStringLiteral(":/Images/titleBar.png")).toImage())
{
    settingsButton = makeCaptionButton(this, "tbSettings", 266, QStringLiteral(":/Images/titleSettings.png"),
                                       tr("Menu"));
    minimizeButton = makeCaptionButton(this, "tbMinimize", 288, QStringLiteral(":/Images/titleMinimize.png"),
                                       tr("Minimize"));
    closeButton = makeCaptionButton(this, "tbClose", 310, QStringLiteral(":/Images/titleClose.png"),
                                    tr("Quit"));

    connect(closeButton, &QToolButton::clicked, this, &CaptionWidget::clickClose);
    connect(minimizeButton, &QToolButton::clicked, this, &CaptionWidget::clickMinimize);
    connect(settingsButton, &QToolButton::clicked, this, &CaptionWidget::onClickSettings);
}

void CaptionWidget::setSettingsEnabled(bool enabled)
{
    settingsButton->setEnabled(enabled);
}

void CaptionWidget::onClickSettings()
{
    // geometry() is relative to this widget, so mapping from here gives the button's lower left
    // corner on the screen.
    const QRect r = settingsButton->geometry();
    const QPoint global = mapToGlobal(QPoint(r.left(), r.bottom()));
    emit clickSettings(global.x(), global.y());
}

void CaptionWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, titleImage);
}

void CaptionWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // With the pointer at (500, 300) and the frame at (400, 280), the offset is (100, 20); a move
    // to (520, 310) then places the window at (420, 290).
    const QPoint offset = event->globalPos() - window()->frameGeometry().topLeft();
    dragOffsetX = offset.x();
    dragOffsetY = offset.y();
    event->accept();
    dragging = true;
}

void CaptionWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !dragging)
        return;
    window()->move(event->globalPos() - QPoint(dragOffsetX, dragOffsetY));
    event->accept();
}

void CaptionWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}
