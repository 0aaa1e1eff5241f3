#include "display/gui/dialogplacer.h"
#include "display/dialogplacement.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

QScreen *screenFor(const QWidget *anchor)
{
    if (anchor) {
        if (QScreen *s = QGuiApplication::screenAt(anchor->frameGeometry().center()))
            return s;
        if (QScreen *s = anchor->screen())
            return s;
    }
    return QGuiApplication::primaryScreen();
}

// Waits for the dialog's first expose, when its frame is known.
class FrameWatch : public QObject
{
public:
    FrameWatch(QWidget *dialog, const QWidget *parent)
        : QObject(dialog), m_dialog(dialog), m_parent(parent)
    {
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && m_dialog && m_dialog->windowHandle()->isExposed()) {
            QWidget *dialog = m_dialog;
            const QScreen *screen = screenFor(m_parent && m_parent->isVisible() ? m_parent.data() : nullptr);
            const QRect frame = dialog->frameGeometry();
            deleteLater();
            dialog->windowHandle()->removeEventFilter(this);
            if (screen && !screen->availableGeometry().contains(frame))
                display::placeDialog(dialog, m_parent);
        }
        return false;
    }

private:
    QPointer<QWidget> m_dialog;
    QPointer<const QWidget> m_parent;
};

} // namespace

void display::placeDialog(QWidget *dialog, const QWidget *parent)
{
    const QWidget *anchor = parent ? parent->window() : nullptr;
    if (anchor && !anchor->isVisible())
        anchor = nullptr;
    const QScreen *screen = screenFor(anchor);
    if (!screen)
        return;
    QWindow *handle = dialog->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    const QRect outer = dialog->geometry().marginsAdded(frame);
    dialog->move(dialogPosition(outer, anchor ? anchor->frameGeometry() : QRect(), screen->availableGeometry()));
    if (handle && frame.isNull() && !(dialog->windowFlags() & Qt::FramelessWindowHint)
        && !handle->isExposed())
        handle->installEventFilter(new FrameWatch(dialog, parent));
}

bool display::DialogPlacer::eventFilter(QObject *watched, QEvent *event)
{
    // Before QDialog's own showEvent: a dialog moved here is not centred
    // again by Qt (its position is now explicit).
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && qobject_cast<QDialog *>(w) && !w->testAttribute(Qt::WA_Moved))
            placeDialog(w, w->parentWidget());
    }
    return QObject::eventFilter(watched, event);
}
