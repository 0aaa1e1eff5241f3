/*
 * Turns termination signals into a callback in the event loop: onSignal writes a byte into one end
 * of a socket pair, and a QSocketNotifier on the other end calls onQuit.
 */
#include "platform/quitrequests.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalFd = -1;

// A handler may only do async-signal-safe things: one byte to the loop.
void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_signalFd, &byte, 1);
    errno = saved;
}

} // namespace

void platform::watchQuitRequests(QObject *context, std::function<void()> onQuit)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    // Set before the handlers are installed, so that no signal finds it still at -1.
    g_signalFd = fds[1];
    auto *notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [fd = fds[0], onQuit] {
        char bytes[16];
        // Empties the socket, so signals that arrived together lead to one call.
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        onQuit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}
