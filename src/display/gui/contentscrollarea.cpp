#include "display/gui/contentscrollarea.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

namespace {

// What a dialog keeps of its page on the shortest screen.
constexpr int kMinimumLines = 4;

} // namespace

ContentScrollArea::ContentScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes straight to the fields, and scrolls to the one it reaches.
    setFocusPolicy(Qt::NoFocus);
}

QSize ContentScrollArea::sizeHint() const
{
    const QWidget *content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    // The page at its least height, as the dialog looked without a scroll
    // area; with wrapped text, as tall as the scroll area lays it out at
    // the width it has.
    const int frame = 2 * frameWidth();
    int height = content->minimumSizeHint().expandedTo(content->minimumSize()).height();
    if (content->hasHeightForWidth() && testAttribute(Qt::WA_Resized))
        height = qMax(height, content->heightForWidth(width() - frame));
    return QSize(content->sizeHint().width(), height) + QSize(frame, frame);
}

QSize ContentScrollArea::minimumSizeHint() const
{
    const QWidget *content = widget();
    if (!content)
        return QScrollArea::minimumSizeHint();
    const QSize least = content->minimumSizeHint().expandedTo(content->minimumSize());
    const int frame = 2 * frameWidth();
    return QSize(least.width() + verticalScrollBar()->sizeHint().width() + frame,
                 qMin(least.height(), kMinimumLines * fontMetrics().height()) + frame);
}

void ContentScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Wrapped text takes another height at another width.
    if (widget() && widget()->hasHeightForWidth() && event->size().width() != event->oldSize().width())
        updateGeometry();
}

bool ContentScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // The content grew or shrank (a notice added): the dialog's layout
    // asks again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
