#pragma once
#include "settings/codes.h"

#include <QMap>
#include <QString>

class OVPNConfigs;
class Options;
class ServerInfo;

// What the user chose servers by: the connection (protocol, topology, and
// for OpenVPN the transport and port of an existing configuration file) and
// the list's own filters (favourites only, one region). A plain value, taken
// from the settings once and asked for any number of servers, so the server
// table, the panel's counts and the main window's choice agree.
struct ServerChoice
{
    int protocol = PROTO_OPENVPN;
    int topology = TOPO_SHARED;
    int transport = TRANSPORT_UDP;
    int port = OPENVPN_PORT_AUTOMATIC;      // any port a file exists for
    bool favoritesOnly = false;
    QString region = QString::fromLatin1(REGION_ALL);
    QMap<QString, bool> favorites;          // keyed by ipaddress
    const OVPNConfigs *configs = nullptr;   // not owned; none: no OpenVPN server fits

    static ServerChoice fromOptions(const Options &options, const OVPNConfigs *configs);

    // The same connection with the list's filters off: every region, not
    // only favourites. What the main window picks from.
    ServerChoice anyListed() const;

    bool fits(const ServerInfo &server) const;
};
