#pragma once
// The code values shared by the whole client, and every text each code is
// shown or recognised as. A setting holds one code; a server record holds a
// bit set of them. Whoever maps a code to a text, or a text to a code, reads
// the tables below: a new code or a changed word is one row here.
#include <QCoreApplication>
#include <cstddef>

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

namespace codes {

struct ProtocolText
{
    VPN_PROTOCOL code;
    const char *label;       // the connect panel
    const char *dialogText;  // the settings dialog's list
    const char *listWord;    // the server list's "protocol" field; the dial-up device key
    const char *logName;     // "Do connect to ..." in the connection log
};

// In the order of the settings dialog's list: a row's index is its entry.
inline constexpr ProtocolText kProtocols[] = {
    {PROTO_OPENVPN, "OPENVPN", "OpenVPN", "openvpn", "OPENVPN"},
    {PROTO_L2TP, "L2TP/IPSEC", "L2TP/IPSEC", "l2tp", "L2TP"},
    {PROTO_SSTP, "SSTP", "SSTP", "sstp", "SSTP"},
    {PROTO_PPTP, "PPTP", "PPTP", "pptp", "PPTP"},
};

struct TopologyText
{
    SERVER_TOPOLOGY code;
    const char *label;       // the connect panel
    const char *dialogText;  // the settings dialog's list
    const char *listWord;    // the server list's "topology" field
    const char *fileWord;    // configuration file names
};

// In the order of the settings dialog's list; configuration file names are
// matched in this order too (the first word found decides).
inline constexpr TopologyText kTopologies[] = {
    {TOPO_SHARED, QT_TRANSLATE_NOOP("codes", "SHARED"), QT_TRANSLATE_NOOP("codes", "Shared"), "shared", "Shared"},
    {TOPO_PUBLIC, QT_TRANSLATE_NOOP("codes", "PUBLIC"), QT_TRANSLATE_NOOP("codes", "Public"), "public", "Dynamic"},
    {TOPO_MODULATING, QT_TRANSLATE_NOOP("codes", "MODULATING"), QT_TRANSLATE_NOOP("codes", "Modulating"),
     "modulating", "Modulating"},
    {TOPO_DEDICATED, QT_TRANSLATE_NOOP("codes", "DEDICATED"), QT_TRANSLATE_NOOP("codes", "Dedicated"),
     "dedicated", "Dedicated"},
};

struct TransportText
{
    OPENVPN_TRANSPORT code;
    const char *text;        // the settings dialog; a blank-separated word in file names
};

// Configuration file names are matched in this order (TCP first).
inline constexpr TransportText kTransports[] = {
    {TRANSPORT_TCP, "TCP"},
    {TRANSPORT_UDP, "UDP"},
};

// The row of a code, or null when the table has none.
template<typename Row, std::size_t N>
constexpr const Row *find(const Row (&table)[N], int code)
{
    for (const Row &row : table) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// The index of a code's row, or -1.
template<typename Row, std::size_t N>
constexpr int indexOf(const Row (&table)[N], int code)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].code == code)
            return int(i);
    }
    return -1;
}

// A panel or dialog text of a row as the user reads it: the rows marked
// with QT_TRANSLATE_NOOP are translated, the others (names) come back as
// they are.
inline QString shown(const char *text) { return QCoreApplication::translate("codes", text); }

inline const ProtocolText *protocol(int code) { return find(kProtocols, code); }
inline const TopologyText *topology(int code) { return find(kTopologies, code); }
inline const TransportText *transport(int code) { return find(kTransports, code); }

} // namespace codes
