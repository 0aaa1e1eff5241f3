/*
 * Stops button and key events by returning true, which ends their delivery before the watched
 * object sees them; other types go to QObject's filter, which passes them.
 */
#include "app/appignoreeventsfilter.h"

#include <QEvent>

AppIgnoreEventsFilter::AppIgnoreEventsFilter(QObject *parent)
    : QObject(parent)
{
}

bool AppIgnoreEventsFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
