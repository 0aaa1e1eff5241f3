// Runs the client side of the helper exchange from a separate process, so a
// test can make the request as another user (setpriv). Prints one line.
//   probe raw <kind> <line>        open-failed | io-failed | reply=<hex>
//   probe launch <config> <port>   launched | unreachable | io-failed | too-long
#include "connection/helperservice.h"
#include "connection/servicerequest.h"
#include "platform/helperpipe.h"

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
            std::puts("open-failed");
        else if (!pipe.exchange(rec, int(servicerecords::kReplySize), &reply))
            std::puts("io-failed");
        else
            std::printf("reply=%s\n", reply.toHex().constData());
        return 0;
    }
    if (a.size() == 4 && a[1] == QLatin1String("launch")) {
        HelperService s;
        static const char *const names[] = {"launched", "unreachable", "io-failed", "too-long"};
        std::puts(names[s.launchOpenVPN(a[2], a[3].toInt())]);
        return 0;
    }
    std::fputs("usage: probe raw <kind> <line> | probe launch <config> <port>\n", stderr);
    return 2;
}
