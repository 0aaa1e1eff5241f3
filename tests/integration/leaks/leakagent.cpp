// The client side of the leak tests, run inside the client namespace:
// does what the main window does with the leak protections, step by step as
// named on the command line, and prints the settings keys when asked.
//   startup        the recovery of the main window's construction
//   save-gateways | activate | restore      KillSwitch
//   dns-on | dns-off                        DnsLeaks::setEnabled
//   tunnel-dns | tunnel-dns-off             DnsLeaks::useTunnelServers with what the
//                  connection learned (prints "tunnel-dns <link> <servers>"),
//                  releaseTunnelServers
//   ipv6-on | ipv6-off                      IPv6Protection::setEnabled
//   webrtc-was-on | webrtc-on | webrtc-off  WebRTCProtection (state from the setting)
//   print-routes   the route print rows the kill switch reads
//   connect        Connection::doConnect to $VORLEN_AGENT_CONFIG (default
//                  $VORLEN_KIT_UDP_CONFIG) as the kit's user; prints "connected"
//                  once the tunnel is up, else "connect failed: <error text>";
//                  every state change as "state <NAME>" from then on
//   await-drop     waits for disconnected(); prints "dropped"
//   disconnect     Connection::doDisconnect and waits for disconnected()
//   wait           prints "waiting" and reads one line from standard input
//   state          prints killSwitchActive, savedGateway, oldDnsLeak
//                  ("restore failed" is printed whenever KillSwitch says so)
//   hold           prints "holding" and runs the event loop until killed
//   quit           deletes the objects as the main window's clean-up does
// Without "quit" the process ends without running any destructor, as a
// crash would leave things.
#include "protection/dnsleaks.h"
#include "protection/ipv6protection.h"
#include "protection/killswitch.h"
#include "protection/webrtcprotection.h"
#include "protection/systemaccess.h"

#include "connection/connection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QSettings>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <unistd.h>

static void print(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VorlenVPN"));
    QCoreApplication::setApplicationName(QStringLiteral("VorlenVPN"));

    KillSwitch *killSwitch = new KillSwitch(nullptr);
    QObject::connect(killSwitch, &KillSwitch::restoreFailed, [] { print(QStringLiteral("restore failed")); });
    DnsLeaks *dnsLeaks = new DnsLeaks;
    IPv6Protection *ipv6 = new IPv6Protection(nullptr);
    ipv6->recover();
    WebRTCProtection *webRTC = nullptr;
    Connection *connection = nullptr;
    bool dropped = false;

    // Runs the event loop until done() or the time is up.
    auto waitFor = [](const std::function<bool()> &done, int ms) {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] { if (done()) loop.quit(); });
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        tick.start(10);
        loop.exec();
        return done();
    };

    const QStringList steps = app.arguments().mid(1);
    for (const QString &step : steps) {
        if (step == QLatin1String("startup")) {
            if (KillSwitch::isActive())
                killSwitch->restore();
            if (DnsLeaks::isActive())
                dnsLeaks->setEnabled(false);
        } else if (step == QLatin1String("save-gateways")) {
            killSwitch->saveGateways();
        } else if (step == QLatin1String("activate")) {
            killSwitch->activate();
        } else if (step == QLatin1String("restore")) {
            killSwitch->restore();
        } else if (step == QLatin1String("dns-on") || step == QLatin1String("dns-off")) {
            dnsLeaks->setEnabled(step == QLatin1String("dns-on"));
        } else if (step == QLatin1String("tunnel-dns")) {
            if (!connection)
                return 3;
            dnsLeaks->useTunnelServers(connection->tunnelLink(), connection->tunnelNameServers());
            print(QStringLiteral("tunnel-dns ") + connection->tunnelLink() + QLatin1Char(' ')
                  + connection->tunnelNameServers().join(QLatin1Char(',')));
        } else if (step == QLatin1String("tunnel-dns-off")) {
            dnsLeaks->releaseTunnelServers();
        } else if (step == QLatin1String("ipv6-on") || step == QLatin1String("ipv6-off")) {
            ipv6->setEnabled(step == QLatin1String("ipv6-on"));
        } else if (step == QLatin1String("wait")) {
            print(QStringLiteral("waiting"));
            char line[64];
            if (!std::fgets(line, sizeof line, stdin))
                return 3;
        } else if (step == QLatin1String("disconnect")) {
            if (!connection)
                return 3;
            connection->doDisconnect();
            if (!waitFor([&] { return dropped; }, 30000)) {
                print(QStringLiteral("no disconnect"));
                return 3;
            }
            print(QStringLiteral("disconnected"));
        } else if (step == QLatin1String("webrtc-was-on")) {
            delete webRTC;
            webRTC = new WebRTCProtection(nullptr, true);
        } else if (step == QLatin1String("webrtc-on") || step == QLatin1String("webrtc-off")) {
            if (!webRTC)
                webRTC = new WebRTCProtection(nullptr, false);
            webRTC->setEnabled(step == QLatin1String("webrtc-on"));
        } else if (step == QLatin1String("connect")) {
            connection = new Connection(nullptr);
            bool up = false;
            QString failure;
            QObject::connect(connection, &Connection::connected, [&up] { up = true; });
            QObject::connect(connection, &Connection::disconnected, [&dropped] { dropped = true; });
            QObject::connect(connection, &Connection::error, [&failure](const QString &e) { failure = e; });
            QObject::connect(connection, &Connection::stateChanged, [](const QString &state) { print(QStringLiteral("state ") + state); });
            QString config = QString::fromLocal8Bit(qgetenv("VORLEN_AGENT_CONFIG"));
            if (config.isEmpty())
                config = QString::fromLocal8Bit(qgetenv("VORLEN_KIT_UDP_CONFIG"));
            connection->doConnect(1, QString(), QStringLiteral("vorlen"), QStringLiteral("kitpass"), config, QString());
            if (!waitFor([&] { return up || !failure.isEmpty() || dropped; }, 120000) || !up) {
                print(QStringLiteral("connect failed: ") + QString(failure).replace(QLatin1Char('\n'), QLatin1Char('|')));
                return 3;
            }
            print(QStringLiteral("connected"));
        } else if (step == QLatin1String("await-drop")) {
            if (!connection || !waitFor([&] { return dropped; }, 60000)) {
                print(QStringLiteral("no drop"));
                return 3;
            }
            print(QStringLiteral("dropped"));
        } else if (step == QLatin1String("print-routes")) {
            print(QString::fromLatin1(protection::systemAccess().routePrint()));
        } else if (step == QLatin1String("state")) {
            QSettings s;
            print(QStringLiteral("killSwitchActive=%1").arg(s.contains(QStringLiteral("killSwitchActive")) ? 1 : 0));
            print(QStringLiteral("savedGateway=") + s.value(QStringLiteral("savedGateway")).toStringList().join(QLatin1Char('|')));
            const bool dns = s.contains(QStringLiteral("oldDnsLeak"));
            QStringList entries;
            const QVariantMap old = s.value(QStringLiteral("oldDnsLeak")).toMap();
            for (auto it = old.cbegin(); it != old.cend(); ++it)
                entries << it.key() + QLatin1Char('=') + it.value().toString();
            print(QStringLiteral("oldDnsLeak=") + (dns ? entries.join(QLatin1Char('|')) : QStringLiteral("<absent>")));
        } else if (step == QLatin1String("hold")) {
            print(QStringLiteral("holding"));
            // The event loop runs on: the connection's signals still arrive.
            for (;;)
                QEventLoop().exec();
        } else if (step == QLatin1String("quit")) {
            delete ipv6;
            delete dnsLeaks;
            delete webRTC;
            delete killSwitch;
            return 0;
        } else {
            print(QStringLiteral("unknown step ") + step);
            return 2;
        }
    }
    print(QStringLiteral("done"));
    ::_exit(0);
}
