#pragma once
// The code values shared by the whole client. A setting holds one code; a
// server record holds a bit set of them.

enum VPN_PROTOCOL {
    PROTO_OPENVPN = 1,
    PROTO_PPTP = 2,
    PROTO_L2TP = 4,   // L2TP/IPsec
    PROTO_SSTP = 8,
};

enum SERVER_TOPOLOGY {
    TOPO_SHARED = 1,
    TOPO_PUBLIC = 2,  // "Dynamic" in configuration file names
    TOPO_MODULATING = 4,
    TOPO_DEDICATED = 8,
};

enum OPENVPN_TRANSPORT {
    TRANSPORT_UDP = 1,
    TRANSPORT_TCP = 2,
};

// OpenVPN port meaning "any port a configuration file exists for".
constexpr int OPENVPN_PORT_AUTOMATIC = -1;
// Region filter value meaning "no region filter".
constexpr const char *REGION_ALL = "All";
