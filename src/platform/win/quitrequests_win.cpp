#include "platform/quitrequests.h"

// Windows asks a windowed program to end with WM_QUERYENDSESSION and
// WM_CLOSE, which reach the window's own close: nothing to watch here.
void platform::watchQuitRequests(QObject *, std::function<void()>)
{
}
