// Runs the client side of the helper exchange from a separate process, so a
// test can make the request as another user (setpriv). Prints one line.
//   probe raw <kind> <line>        open-failed | denied | io-failed | reply=<hex>
//   probe launch <config> <port>   what became of it (HelperOutcome::describe)
//   probe manage <port>            connected: <first line> | refused | closed
//   probe ended                    ended: <error line> | running
#include "connection/helperservice.h"
#include "connection/servicerequest.h"
#include "platform/helperpipe.h"
#include "platform/managementsocket.h"

#include <QCoreApplication>
#include <cstdio>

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
    if (a.size() == 4 && a[1] == QLatin1String("launch")) {
        std::puts(qPrintable(HelperService().launchOpenVPN(a[2], a[3].toInt()).describe()));
        return 0;
    }
    if (a.size() == 3 && a[1] == QLatin1String("manage")) {
        platform::SocketHandle s = platform::InvalidSocket;
        if (platform::connectLoopback(a[2].toInt(), &s) != platform::ConnectResult::Connected) {
            std::puts("refused");
            return 0;
        }
        // OpenVPN greets a client it accepts with ">INFO:..." and closes on
        // one it does not.
        char buf[256] = {};
        const int n = platform::receiveSome(s, buf, int(sizeof buf - 1));
        platform::closeSocket(s);
        if (n > 0)
            std::printf("connected: %s\n", QByteArray(buf, n).split('\r').first().constData());
        else
            std::puts("closed");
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
