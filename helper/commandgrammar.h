#pragma once
// The closed grammar of the command lines the helper runs for its callers.
// These are the client's lines on every platform (kill switch, DNS, WebRTC);
// anything that does not parse into one of these forms is refused.
#include <QString>
#include <QStringList>
#include <QVector>

namespace helper {

struct ParsedCommand
{
    enum Kind {
        Invalid,
        RouteDeleteDefault,   // route DELETE 0.0.0.0
        RouteAddDefault,      // route ADD 0.0.0.0 mask 0.0.0.0 <IPv4>
        SetNameServers,       // REG ADD HKLM\...\Interfaces\<ifname> /v NameServer /t REG_SZ /d "<list>" /f
        FirewallAddRule,      // netsh advfirewall firewall add rule name="<n>" dir=in|out action=block <filter>
        FirewallDeleteRule,   // netsh advfirewall firewall delete rule name="<n>" dir=in|out <filter>
    };
    // <filter>: protocol=UDP|TCP localport|remoteport=<ports>, or all of
    // IPv6 on the physical links of one type:
    // protocol=any remoteip=::/0 interfacetype=lan|wireless.
    enum Direction { In, Out };
    enum PortSide { LocalPort, RemotePort };

    Kind kind = Invalid;
    QString error;                 // why a line was refused (Invalid only)

    // RouteAddDefault: dotted IPv4; a gateway, or the address of the link
    // itself for a route on that link ("On-link").
    QString gateway;
    QString interfaceName;         // SetNameServers: Linux link name (<= 15 chars, no '/', no leading '-')
    QStringList nameServers;       // SetNameServers: IPv4 list; empty restores automatic DNS
    QString ruleName;              // Firewall*: [A-Za-z0-9 _.-], non-empty
    Direction direction = Out;
    QString protocol;              // "UDP" or "TCP"
    PortSide portSide = LocalPort;
    QVector<quint16> ports;        // 1..65535 (empty for an IPv6 rule)
    bool allIPv6 = false;          // remoteip=::/0: every IPv6 packet
    QString interfaceType;         // with allIPv6: "lan" or "wireless"
};

// Parses one command line. Never throws; kind is Invalid with error set when
// the line is outside the grammar.
ParsedCommand parseCommandLine(const QString &line);

// Runs a parsed command (argv, never a shell) and returns the exit code the
// corresponding real tool would give; false when the command could not be
// run at all. Implemented per mapping in helper/actions/.
bool executeParsed(const ParsedCommand &command, int *exitCode);

// Puts right what an earlier run left changed on the system; the daemon calls
// it once at start-up, before serving. Implemented in helper/actions/.
void recoverSystemState();

// Undoes what the helper changed and still holds: DNS servers go back, its
// firewall table goes (vorlen-helper --undo-changes, run when the package
// is removed, with the service stopped). Implemented in helper/actions/.
void undoSystemChanges();

} // namespace helper
