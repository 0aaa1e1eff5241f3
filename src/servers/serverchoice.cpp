/*
 * Turns the current settings into a value and judges one server against it: the bit masks first,
 * then the OpenVPN file lookup, then the favourites and region filters, the first failing test
 * ending the check.
 */
#include "serverchoice.h"

#include "configs/ovpnconfigs.h"
#include "serverinfo.h"
#include "settings/options.h"

ServerChoice ServerChoice::fromOptions(const Options &options, const OVPNConfigs *configs)
{
    ServerChoice c;
    c.protocol = options.protocol();
    c.topology = options.topology();
    c.transport = options.openVpnProtocol();
    c.port = options.openVpnPort();
    c.favoritesOnly = options.showFavorites();
    c.region = options.region();
    c.favorites = options.favorites();
    c.configs = configs;
    return c;
}

ServerChoice ServerChoice::anyListed() const
{
    ServerChoice c = *this;
    c.favoritesOnly = false;
    c.region = QString::fromLatin1(REGION_ALL);
    return c;
}

bool ServerChoice::fits(const ServerInfo &server) const
{
    // Both sides are bit sets, so one shared bit is enough; a server whose texts held no known
    // word has 0 and never fits.
    if ((topology & server.topologies) == 0 || (protocol & server.protocols) == 0)
        return false;
    // The list says the server speaks OpenVPN; only a file for this
    // topology, transport and port lets the client reach it.
    if (protocol == PROTO_OPENVPN
        && !(configs && configs->hasConfig(server.hostname, transport, topology, port)))
        return false;
    if (favoritesOnly && !favorites.contains(server.ipaddress))
        return false;
    return region == QLatin1String(REGION_ALL) || region == server.region;
}
