#include "display/gui/dialogplacer.h"
#include "display/dialogplacement.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// The window manager's frame as last seen on a dialog: the best guess for
// the next one before it is framed.
QMargins lastFrame;

const QWidget *visibleAnchor(const QWidget *parent)
{
    const QWidget *anchor = parent ? parent->window() : nullptr;
    return anchor && anchor->isVisible() ? anchor : nullptr;
}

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

// A dialog larger than the available area gives up what its layout can
// spare (a scroll area's page, a text box), so that its title bar and its
// buttons are on the screen together.
void fitToArea(QWidget *dialog, const QRect &area, const QMargins &frame)
{
    const QSize room = area.size().shrunkBy(frame);
    const QSize least = dialog->minimumSizeHint().expandedTo(dialog->minimumSize());
    const QSize fitted = dialog->size().boundedTo(room).expandedTo(least).boundedTo(dialog->maximumSize());
    if (fitted != dialog->size())
        dialog->resize(fitted);
}

// Moves the dialog's frame to its place. Until the window manager has
// framed the window, Qt moves the window itself, so the frame (as guessed)
// is added.
void moveToPlace(QWidget *dialog, const QWidget *parent, const QMargins &frame, bool framed)
{
    const QWidget *anchor = visibleAnchor(parent);
    const QScreen *screen = screenFor(anchor);
    if (screen)
        fitToArea(dialog, screen->availableGeometry(), frame);
    const QRect outer = dialog->geometry().marginsAdded(frame);
    const QPoint place = display::dialogPosition(outer, anchor ? anchor->frameGeometry() : QRect(),
                                                 screen ? screen->availableGeometry() : outer);
    dialog->move(framed ? place : place + QPoint(frame.left(), frame.top()));
}

// Follows the dialog until the window manager has framed and placed it,
// placing it again while its frame reaches off the screen. X11 answers a
// move before or after the window manager's own placement, in any order,
// so the frame is judged only once no geometry change has come for a
// moment. Ends once the frame lies on the screen, or after a few tries, so
// it never fights the user.
class FrameWatch : public QObject
{
public:
    FrameWatch(QWidget *dialog, const QWidget *parent)
        : QObject(dialog), m_dialog(dialog), m_parent(parent)
    {
        m_settle.setSingleShot(true);
        m_settle.setInterval(100);
        connect(&m_settle, &QTimer::timeout, this, &FrameWatch::judge);
        dialog->installEventFilter(this);
        dialog->windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::Expose || t == QEvent::Move || t == QEvent::Resize)
            m_settle.start();
        return false;
    }

private:
    void judge()
    {
        QWidget *dialog = m_dialog;
        QWindow *handle = dialog ? dialog->windowHandle() : nullptr;
        if (!handle || !dialog->isVisible()) {
            deleteLater();
            return;
        }
        const QMargins frame = handle->frameMargins();
        if (frame.isNull() && m_tries == 0)
            return; // not framed yet: the next event restarts the wait
        lastFrame = frame;
        const QScreen *screen = screenFor(visibleAnchor(m_parent));
        // The window's frame, not QWidget's: that one keeps the margins first
        // read, which can be those of a frame the window manager had not
        // sized yet.
        if (!screen || display::frameOnScreen(handle->frameGeometry(), screen->availableGeometry())
            || ++m_tries > 4) {
            dialog->removeEventFilter(this);
            handle->removeEventFilter(this);
            deleteLater();
            return;
        }
        moveToPlace(dialog, m_parent, frame, true);
    }

    QPointer<QWidget> m_dialog;
    QPointer<const QWidget> m_parent;
    QTimer m_settle;
    int m_tries = 0;
};

} // namespace

void display::placeDialog(QWidget *dialog, const QWidget *parent)
{
    QWindow *handle = dialog->windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    const bool decorated = !(dialog->windowFlags() & Qt::FramelessWindowHint);
    const bool framed = !known.isNull() || !decorated;
    moveToPlace(dialog, parent, framed ? known : lastFrame, framed);
    if (handle && !framed)
        new FrameWatch(dialog, parent);
}

bool display::DialogPlacer::eventFilter(QObject *watched, QEvent *event)
{
    // Before QDialog's own showEvent, while the window is not yet mapped: a
    // dialog moved here is not centred again by Qt (its position is now
    // explicit). Dialogs the program placed itself stay where they are.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && qobject_cast<QDialog *>(w) && !w->testAttribute(Qt::WA_Moved)) {
            // A message box takes its final size in its showEvent, after
            // this; setting its text computes that size now.
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->setText(box->text());
            placeDialog(w, w->parentWidget());
        }
    }
    return QObject::eventFilter(watched, event);
}
