#include "app/toolbuttonconnect.h"
#include "display/gui/enterpress.h"

#include <QFontMetrics>
#include <QPainter>

ToolButtonConnect::ToolButtonConnect(QWidget *parent)
    : QToolButton(parent)
    , titleText(tr("Connect"))
    , subtitleText(QStringLiteral("Canada"))
    , titleCol(Qt::white)
    , subColor(255, 224, 224)
{
    titleFont.setFamily(QStringLiteral("Open Sans"));
    titleFont.setPixelSize(22);
    subtitleFont.setFamily(QStringLiteral("Open Sans"));
    subtitleFont.setPixelSize(15);
    setAccessibleName(titleText);
    setAccessibleDescription(subtitleText);
    // The window's main action: Enter presses it as it would a dialog's
    // default button.
    display::pressOnEnter(this);
}

// The painted lines are the button's accessible name and description, so
// a screen reader hears the state ("Connecting...") and the server.
void ToolButtonConnect::setTitle(const QString &text)
{
    titleText = text;
    setAccessibleName(text);
    update();
}

void ToolButtonConnect::setSubtitle(const QString &text)
{
    subtitleText = text;
    setAccessibleDescription(text);
    update();
}

void ToolButtonConnect::setTitleColor(const QColor &color)
{
    titleCol = color;
    update();
}

void ToolButtonConnect::setSubtitleColor(const QColor &color)
{
    subColor = color;
    update();
}

void ToolButtonConnect::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);

    const int down = isDown() ? 1 : 0;
    const QFontMetrics m1(titleFont);
    const QFontMetrics m2(subtitleFont);
    const int total = m2.height() + m1.height() + spacing;
    const int w = width();
    const int h = height();

    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(titleCol);
    painter.setFont(titleFont);
    painter.drawText((w - m1.horizontalAdvance(titleText)) / 2 + down,
                     m1.ascent() + down + (h - total) / 2, titleText);
    painter.setPen(subColor);
    painter.setFont(subtitleFont);
    painter.drawText((w - m2.horizontalAdvance(subtitleText)) / 2 + down,
                     m2.ascent() + m1.ascent() + (h - total) / 2 + spacing + down, subtitleText);

    if (hasFocus()) {
        // The keyboard's place: a thin rounded line inside the button, in
        // the text's colour.
        QPen pen(titleCol);
        pen.setWidth(1);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5), 4, 4);
    }
}
