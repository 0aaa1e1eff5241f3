#pragma once
#include "settings/codes.h"

#include <QString>

// One server of the catalogue, as published in the server-list document.
// Records are created by GetServerList and never changed after parsing;
// the model, filter, panel and main window hold pointers without owning them.
class ServerInfo
{
public:
    QString hostname;     // short unique name; identity everywhere
    QString name;         // full DNS host name (SSTP dials this)
    QString ipaddress;    // dotted IPv4: ping target, favourites key
    QString location;
    QString region;
    QString countryName;
    QString countryCode;  // ISO 3166-1 alpha-2 in capitals
    int topologies = 0;   // bit set of SERVER_TOPOLOGY
    int protocols = 0;    // bit set of VPN_PROTOCOL

    // The texts are not split: each known word found anywhere (any case)
    // sets its bit; unknown words are ignored.
    void setProtocols(const QString &text) { protocols = protocolBits(text); }
    void setTopologies(const QString &text) { topologies = topologyBits(text); }

    static int protocolBits(const QString &text);
    static int topologyBits(const QString &text);
};
