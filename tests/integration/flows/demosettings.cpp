// vorlen-demo-settings USER HOSTNAME: writes the settings a demo run starts
// with into the (isolated) store the program will read. The password comes
// on stdin, so it never appears in a process list; it is stored enciphered,
// exactly as Options keeps it when no credential store answers.
#include "settings/codes.h"
#include "settings/options.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VorlenVPN"));
    QCoreApplication::setApplicationName(QStringLiteral("VorlenVPN"));
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vorlen-demo-settings USER HOSTNAME < password\n");
        return 2;
    }
    QTextStream in(stdin);
    const QString password = in.readLine();

    Options options(nullptr);
    options.setUsername(args.at(1));
    options.setPassword(password);
    options.setProtocol(PROTO_OPENVPN);
    options.setOpenVpnProtocol(TRANSPORT_UDP);
    options.setOpenVpnPort(OPENVPN_PORT_AUTOMATIC);
    options.setTopology(TOPO_SHARED);
    options.setSelectedServer({args.at(2), -1});
    options.setConnectOnStart(true);
    options.setCheckUpdate(false);
    // The demo gives the client namespace its own resolv.conf, so the DNS
    // protection changes that file only. IPv6 changes stay off.
    options.setDnsLeaks(true);
    options.setDisableIPv6(false);
    options.setKillSwitch(false);
    options.setWebRTC(false);
    options.save();
    return 0;
}
