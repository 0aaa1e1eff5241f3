#pragma once
#include "configs/ovpnconfig.h"

#include <QString>

// A configuration file's entry as the package index holds it, for tests of
// what the server choice makes of the files.
inline OVPNConfig config(const QString &hostname, int topology, int transport, int port)
{
    OVPNConfig c;
    c.hostname = hostname;
    c.topology = topology;
    c.transport = transport;
    c.port = port;
    c.path = QStringLiteral("/configs/%1 %2 %3 %4.ovpn").arg(hostname).arg(topology).arg(transport).arg(port);
    return c;
}
