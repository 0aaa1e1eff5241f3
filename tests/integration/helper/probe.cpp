// Runs the client side of the helper exchange from a separate process, so a
// test can make the request as another user (setpriv). Prints one line.
//   probe raw <kind> <line>        open-failed | denied | io-failed | reply=<hex>
//   probe access                   the program's access check: reachable | <what the user is told>
//   probe flood <n> <line>         n connections at once, each sending the execute
//                                  request <line>; after a line on stdin, how they
//                                  were answered: refused=<k> busy=<b> other=<m>
//   probe hold <n>                 as flood, but the connections send nothing: each
//                                  holds its place until the helper's deadline
//   probe loop <ms> <line> [<kind>]
//                                  the request <line> (execute, or of that kind) again
//                                  and again, one connection after the other, for <ms>
//                                  ("sent" after the first); after a line on stdin, how
//                                  they were answered: executed=<e> refused=<r> other=<m>
//   probe launch <config> <port>   what became of it (HelperOutcome::describe)
//   probe manage <port>            connected: <first line> | refused | closed
//   probe ended                    ended: <error line> | running
//   probe wait-manage <port>       as manage, waiting up to 10 s for OpenVPN to listen
//   probe manage-path <path>       as manage, at a socket path of the test's choosing
//   probe bind <path>              bound | bind-failed: <error>
//   probe read <path>              read | unreadable
//   probe session <port> <user> <password>
//                                  connected, then ended | failed: <last line>
#include "connection/helpercheck.h"
#include "connection/helperservice.h"
#include "connection/servicerequest.h"
#include "platform/helperpipe.h"
#include "platform/managementsocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int connectPath(const QByteArray &path)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// OpenVPN greets a client it accepts with ">INFO:..." and closes on one it
// does not.
void greeting(platform::SocketHandle s)
{
    char buf[256] = {};
    timeval tv {5, 0};
    ::setsockopt(int(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int n = platform::receiveSome(s, buf, int(sizeof buf - 1));
    platform::closeSocket(s);
    if (n > 0)
        std::printf("connected: %s\n", QByteArray(buf, n).split('\r').first().constData());
    else
        std::puts("closed");
}

// Logs in over the management interface and waits for the tunnel, then
// stops OpenVPN and waits until it has closed the connection.
void session(int port, const QByteArray &user, const QByteArray &password)
{
    platform::SocketHandle s = platform::InvalidSocket;
    QElapsedTimer clock;
    clock.start();
    while (platform::connectLoopback(port, &s) != platform::ConnectResult::Connected) {
        if (clock.elapsed() > 10000) {
            std::puts("failed: no management interface");
            return;
        }
        ::usleep(5000);
    }
    const QByteArray login = "state on\nusername \"Auth\" \"" + user + "\"\npassword \"Auth\" \"" + password + "\"\n";
    platform::sendAll(s, login.constData(), login.size());
    QByteArray in;
    char buf[4096];
    bool up = false;
    for (int n; (n = platform::receiveSome(s, buf, int(sizeof buf))) > 0;) {
        in.append(buf, n);
        if (!up && in.contains(",CONNECTED,SUCCESS,")) {
            up = true;
            std::puts("connected");
            std::fflush(stdout);
            platform::sendAll(s, "signal SIGTERM\n", 15);
        }
    }
    platform::closeSocket(s);
    if (up)
        std::puts("ended");
    else
        std::printf("failed: %s\n", in.trimmed().split('\n').last().constData());
}

// The record of a request, as the client sends it.
QByteArray requestRecord(const QString &line, quint8 kind = servicerecords::REQUEST_EXECUTE)
{
    ServiceRequest r;
    r.kind = kind;
    r.commandLine = line;
    QByteArray rec;
    r.encode(&rec);
    return rec;
}

// Holds n connections open at once, as an attacker would to take the
// service's places, then counts the answers.
void flood(int n, const QString &line, bool send = true)
{
    const QByteArray rec = requestRecord(line);
    const QByteArray path = qgetenv("VORLENVPN_HELPER_SOCKET");
    QList<int> fds;
    for (int i = 0; i < n; ++i) {
        const int fd = connectPath(path);
        if (fd >= 0) {
            if (send)
                ::send(fd, rec.constData(), std::size_t(rec.size()), MSG_NOSIGNAL);
            fds << fd;
        }
    }
    std::puts("sent");
    std::fflush(stdout);
    char wait[8];
    (void)!::read(0, wait, sizeof wait);
    int refused = 0, busy = 0;
    for (const int fd : fds) {
        timeval tv {5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        unsigned char reply[servicerecords::kReplySize];
        std::size_t got = 0;
        for (ssize_t k; got < sizeof reply && (k = ::recv(fd, reply + got, sizeof reply - got, 0)) > 0;)
            got += std::size_t(k);
        const bool refusal = got == sizeof reply && !servicerecords::replyExecuted(reply);
        refused += refusal && servicerecords::replyExitCode(reply) == servicerecords::REFUSED_CALLER;
        busy += refusal && servicerecords::replyExitCode(reply) == servicerecords::REFUSED_BUSY;
        ::close(fd);
    }
    std::printf("refused=%d busy=%d other=%d\n", refused, busy, n - refused - busy);
}

void loop(int ms, const QString &line, quint8 kind)
{
    const QByteArray rec = requestRecord(line, kind);
    const QByteArray path = qgetenv("VORLENVPN_HELPER_SOCKET");
    int executed = 0, refused = 0, other = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        const int fd = connectPath(path);
        unsigned char reply[servicerecords::kReplySize];
        std::size_t got = 0;
        if (fd >= 0 && ::send(fd, rec.constData(), std::size_t(rec.size()), MSG_NOSIGNAL) == rec.size()) {
            for (ssize_t k; got < sizeof reply && (k = ::recv(fd, reply + got, sizeof reply - got, 0)) > 0;)
                got += std::size_t(k);
        }
        if (fd >= 0)
            ::close(fd);
        const bool whole = got == sizeof reply;
        executed += whole && servicerecords::replyExecuted(reply);
        refused += whole && !servicerecords::replyExecuted(reply)
            && servicerecords::replyExitCode(reply) == servicerecords::REFUSED_NOT_ALLOWED;
        other += !whole || (!servicerecords::replyExecuted(reply)
                            && servicerecords::replyExitCode(reply) != servicerecords::REFUSED_NOT_ALLOWED);
        if (executed + refused + other == 1) {
            std::puts("sent");
            std::fflush(stdout);
        }
    }
    char wait[8];
    (void)!::read(0, wait, sizeof wait);
    std::printf("executed=%d refused=%d other=%d\n", executed, refused, other);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 4 && a[1] == QLatin1String("raw")) {
        ServiceRequest r;
        r.kind = quint8(a[2].toUInt());
        r.commandLine = a[3];
        QByteArray rec, reply;
        if (!r.encode(&rec))
            return 2;
        platform::HelperPipe pipe;
        if (!pipe.open(QString::fromLatin1(servicerecords::kServiceName)))
            std::puts(pipe.accessDenied() ? "denied" : "open-failed");
        else if (!pipe.exchange(rec, int(servicerecords::kReplySize), &reply))
            std::puts("io-failed");
        else
            std::printf("reply=%s\n", reply.toHex().constData());
        return 0;
    }
    if (a.size() == 2 && a[1] == QLatin1String("access")) {
        const QString problem = HelperCheck::problemText(
            platform::probeServiceAccess(QString::fromLatin1(servicerecords::kServiceName)));
        std::puts(problem.isEmpty() ? "reachable" : qPrintable(problem.simplified()));
        return 0;
    }
    if ((a.size() == 4 || a.size() == 5) && a[1] == QLatin1String("loop")) {
        loop(a[2].toInt(), a[3], quint8(a.size() == 5 ? a[4].toUInt() : servicerecords::REQUEST_EXECUTE));
        return 0;
    }
    if (a.size() == 3 && a[1] == QLatin1String("hold")) {
        flood(a[2].toInt(), QString(), false);
        return 0;
    }
    if (a.size() == 4 && a[1] == QLatin1String("flood")) {
        flood(a[2].toInt(), a[3]);
        return 0;
    }
    if (a.size() == 4 && a[1] == QLatin1String("launch")) {
        std::puts(qPrintable(HelperService().launchOpenVPN(a[2], a[3].toInt()).describe()));
        return 0;
    }
    if (a.size() == 3 && a[1] == QLatin1String("manage")) {
        platform::SocketHandle s = platform::InvalidSocket;
        if (platform::connectLoopback(a[2].toInt(), &s) != platform::ConnectResult::Connected)
            std::puts("refused");
        else
            greeting(s);
        return 0;
    }
    if (a.size() == 3 && a[1] == QLatin1String("wait-manage")) {
        // As manage, for up to 10 s while OpenVPN is still starting.
        platform::SocketHandle s = platform::InvalidSocket;
        QElapsedTimer clock;
        clock.start();
        while (platform::connectLoopback(a[2].toInt(), &s) != platform::ConnectResult::Connected) {
            if (clock.elapsed() > 10000) {
                std::puts("refused");
                return 0;
            }
            ::usleep(5000);
        }
        greeting(s);
        return 0;
    }
    if (a.size() == 3 && a[1] == QLatin1String("manage-path")) {
        const int fd = connectPath(QFile::encodeName(a[2]));
        if (fd < 0)
            std::printf("refused: %s\n", std::strerror(errno));
        else
            greeting(fd);
        return 0;
    }
    if (a.size() == 3 && a[1] == QLatin1String("bind")) {
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, QFile::encodeName(a[2]).constData(), sizeof addr.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0) {
            std::puts("bound");
            ::unlink(addr.sun_path);
        } else {
            std::printf("bind-failed: %s\n", std::strerror(errno));
        }
        return 0;
    }
    if (a.size() == 3 && a[1] == QLatin1String("read")) {
        QFile f(a[2]);
        std::puts(f.open(QIODevice::ReadOnly) ? "read" : "unreadable");
        return 0;
    }
    if (a.size() == 5 && a[1] == QLatin1String("session")) {
        session(a[2].toInt(), a[3].toUtf8(), a[4].toUtf8());
        return 0;
    }
    if (a.size() == 2 && a[1] == QLatin1String("ended")) {
        QString line;
        if (HelperService().openVPNEnded(&line))
            std::printf("ended: %s\n", qPrintable(line));
        else
            std::puts("running");
        return 0;
    }
    std::fputs("usage: probe raw <kind> <line> | launch <config> <port> | manage <port> | ended\n", stderr);
    return 2;
}
