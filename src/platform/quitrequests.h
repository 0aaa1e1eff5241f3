#pragma once
#include <functional>

class QObject;

namespace platform {

// Calls onQuit in the calling (GUI) thread's event loop, while context
// lives, whenever the system asks the program to end: on Linux SIGTERM,
// SIGINT and SIGHUP
// (the session's end, `kill`, Ctrl-C in a terminal). Left to the default,
// such a signal ended the program at once while the helper kept its OpenVPN
// running: the tunnel stayed up with the window gone, and the next start's
// idle panel showed the tunnel's address as the public one. Called once.
void watchQuitRequests(QObject *context, std::function<void()> onQuit);

} // namespace platform
