#include "display/gui/enterpress.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

class EnterPress : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad's Enter comes with the keypad modifier; with any other
        // modifier the key is left to shortcuts.
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        static_cast<QAbstractButton *>(watched)->animateClick();
        return true;
    }
};

} // namespace

void display::pressOnEnter(QAbstractButton *button)
{
    button->installEventFilter(new EnterPress(button));
}
