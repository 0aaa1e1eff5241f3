// Time from doConnect to connected() through the client (connector, helper
// daemon, OpenVPN) against bare OpenVPN driven by a minimal management
// client, on the same kit server. Alternating runs; medians and the ratio.
#include "benchutil.h"
#include "connection/connection.h"
#include "connection/openvpnconnectorqt.h"
#include "support/kitfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The account the kit's server accepts; both kinds of run sign in with it.
const char *kUser = "vorlen";
const char *kPassword = "kitpass";

// One run through Connection; milliseconds to connected(), or -1.
double clientRun(KitFixture &kit)
{
    Connection c;
    bool up = false, down = false, failed = false;
    QObject::connect(&c, &Connection::connected, [&] { up = true; });
    QObject::connect(&c, &Connection::disconnected, [&] { down = true; });
    // An error ends the wait below at once instead of letting it run to its 20 seconds.
    QObject::connect(&c, &Connection::error, [&](const QString &e) {
        std::fprintf(stderr, "client error: %s\n", qPrintable(e));
        failed = true;
    });
    QElapsedTimer t;
    t.start();
    c.doConnect(1, QStringLiteral("198.18.0.1"), QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
                kit.udpConfig(), QString());
    // The wait also ends on an error, so up is checked again to tell a connection from a failure.
    const bool ok = bench::waitFor([&] { return up || failed; }, 20000) && up;
    // Read before the disconnect, which is not part of the measured time. Because waitFor polls,
    // the figure can trail the signal by about one round.
    const double ms = t.nsecsElapsed() / 1e6;
    c.doDisconnect();
    bench::waitFor([&] { return down || Connection::openVPNConnector()->isFinished(); }, 10000);
    // The next run must not start while this one's OpenVPN is still alive, or the two would share
    // the server and the processor.
    bench::waitFor([&] { return kit.clientProcesses(QStringLiteral("openvpn")).isEmpty(); }, 5000);
    return ok ? ms : -1;
}

bool sendText(int fd, const QByteArray &s)
{
    // MSG_NOSIGNAL turns a write to a closed socket into an error; without it SIGPIPE would end
    // the benchmark. A partial send counts as a failure too.
    return ::send(fd, s.constData(), size_t(s.size()), MSG_NOSIGNAL) == s.size();
}

// Wraps v in double quotes for the management interface, with a backslash before each backslash
// and quote inside: a"b becomes "a\"b".
QByteArray quoted(const char *v)
{
    QByteArray out("\"");
    for (const char *p = v; *p; ++p) {
        if (*p == '\\' || *p == '"')
            out += '\\';
        out += *p;
    }
    return out + '"';
}

// One run of bare OpenVPN with a minimal management client.
double bareRun(KitFixture &kit)
{
    // Chosen before the timer starts, so the search for a port is not counted.
    const int port = OpenVPNConnectorQt::findFreePort();
    // Runs from before the process is launched, so OpenVPN's own start-up is in the figure, as it
    // is in clientRun.
    QElapsedTimer t;
    t.start();
    QProcess ovpn;
    ovpn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Output that nobody reads goes to the null device; errors still reach the terminal through
    // the forwarded channel.
    ovpn.setStandardOutputFile(QProcess::nullDevice());
    ovpn.start(QStringLiteral("/usr/sbin/openvpn"),
               {QStringLiteral("--config"), kit.udpConfig(), QStringLiteral("--management"),
                QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("--management-query-passwords"),
                QStringLiteral("--script-security"), QStringLiteral("1")});
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = -1;
    // OpenVPN needs a moment before it listens, so refused connections are retried about every
    // millisecond, up to 5,000 times. Each try takes a new socket, because one whose connect
    // failed cannot portably be used again.
    for (int i = 0; i < 5000 && fd < 0; ++i) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            fd = -1;
            QThread::usleep(1000);
        }
    }
    double ms = -1;
    if (fd >= 0) {
        // OpenVPN sends its >STATE: notices only after this command, and the end of the
        // measurement is one of them.
        sendText(fd, "state on\n");
        QByteArray buf;
        char chunk[4096];
        bool done = false;
        while (!done) {
            // Zero means that OpenVPN closed the connection, for example because it exited; ms
            // then stays -1 and the run counts as failed.
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            buf.append(chunk, int(n));
            int nl;
            // One read can hold several lines or only part of one. Whole lines are taken off the
            // front, and a remainder waits in buf for the next read.
            while (!done && (nl = buf.indexOf('\n')) >= 0) {
                const QByteArray line = buf.left(nl);
                buf.remove(0, nl + 1);
                // The sign-in goes in steps: the request is answered with the user name, and the
                // password follows only once the name has been acknowledged.
                if (line.contains(">PASSWORD:Need 'Auth'"))
                    sendText(fd, "username \"Auth\" " + quoted(kUser) + "\n");
                else if (line.contains("'Auth' username entered"))
                    sendText(fd, "password \"Auth\" " + quoted(kPassword) + "\n");
                else if (line.startsWith(">STATE:") && line.contains(",CONNECTED,SUCCESS")) {
                    ms = t.nsecsElapsed() / 1e6;
                    done = true;
                }
            }
        }
        sendText(fd, "signal SIGTERM\n");
        // Reads on until OpenVPN closes its end, which shows that it is shutting down.
        while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
        }
        ::close(fd);
    }
    // If it does not end within 10 seconds it is killed, and the second wait makes sure that no
    // running process is left when the QProcess is destroyed.
    if (!ovpn.waitForFinished(10000)) {
        ovpn.kill();
        ovpn.waitForFinished();
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, which qMax raises to 1.
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 20;
    if (::geteuid() != 0) {
        std::printf("connect: skipped (needs root for the kit's network namespaces)\n");
        return 0;
    }
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    // A queued signal can carry this type only if it is registered under the name used in the
    // signal.
    qRegisterMetaType<OPENVPN_ERROR>("OPENVPN_ERROR");
    KitFixture kit;
    QString error;
    if (!kit.up(&error) || !kit.startHelper(&error)) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(error));
        return 1;
    }
    // One warm-up of each, not counted.
    clientRun(kit);
    bareRun(kit);
    QVector<double> client, bare;
    for (int i = 0; i < runs; ++i) {
        // The two kinds alternate, so a slow drift of the machine during the benchmark affects
        // both medians alike.
        const double c = clientRun(kit);
        const double b = bareRun(kit);
        // One failed run ends the benchmark: a -1 among the samples would pull the median and the
        // minimum down.
        if (c < 0 || b < 0) {
            std::fprintf(stderr, "connect: run %d failed\n", i + 1);
            return 1;
        }
        client << c;
        bare << b;
    }
    kit.down();
    // runs is at least 1, so neither list is empty here and the minimum and maximum below have an
    // element to point to.
    const double mc = bench::median(client), mb = bench::median(bare);
    std::printf("connect time, doConnect to connected(), %d runs each (UDP, kit server)\n", runs);
    std::printf("  %-34s median %8.1f ms  (min %.1f, max %.1f)\n", "VorlenVPN (connector + helper)", mc,
                *std::min_element(client.begin(), client.end()), *std::max_element(client.begin(), client.end()));
    std::printf("  %-34s median %8.1f ms  (min %.1f, max %.1f)\n", "bare openvpn + minimal client", mb,
                *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
    std::printf("  %-34s %.3f (target <= 1.05)\n", "ratio", mc / mb);
    return 0;
}
