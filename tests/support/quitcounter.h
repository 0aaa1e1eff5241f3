#pragma once
// Counts the application's Quit requests and keeps them from ending the test:
// Qt posts one when its last visible window closes, and the main window when
// the user quits. A Quit that went through would leave every later nested
// event loop (each modal dialog) returning at once.
#include <QCoreApplication>
#include <QEvent>

class QuitCounter : public QObject
{
public:
    QuitCounter() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            ++count;
            return true;
        }
        return false;
    }
};
