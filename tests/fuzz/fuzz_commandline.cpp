// fuzz-links: vorlen_helper
// The helper's command grammar: a line it accepts carries only validated
// fields, and the canonical line built from those fields parses to the
// same command (so nothing in the accepted line went unread).
#include "commandgrammar.h"
#include "fuzzsupport.h"

namespace {

using helper::ParsedCommand;

void checkIPv4(const QString &s)
{
    FUZZ_CHECK(fuzz::isIPv4(s), s.toUtf8());
}

// Rebuilds a line from the parsed fields alone, so it shows only what the parser kept. Invalid
// gives an empty string. The wording has to stay within what helper::parseCommandLine accepts, or
// the round trip at the end of the run fails.
QString canonical(const ParsedCommand &c)
{
    QStringList ports;
    for (quint16 p : c.ports)
        ports << QString::number(p);
    // Worked out for every kind, but only the two firewall forms use side and dir.
    const QString side = c.portSide == ParsedCommand::LocalPort ? QStringLiteral("localport=") : QStringLiteral("remoteport=");
    const QString dir = c.direction == ParsedCommand::In ? QStringLiteral("in") : QStringLiteral("out");
    switch (c.kind) {
    case ParsedCommand::RouteDeleteDefault:
        return QStringLiteral("route DELETE 0.0.0.0");
    case ParsedCommand::RouteAddDefault:
        return QStringLiteral("route ADD 0.0.0.0 mask 0.0.0.0 ") + c.gateway;
    case ParsedCommand::SetNameServers:
        return QStringLiteral("REG ADD HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\")
               + c.interfaceName + QStringLiteral(" /v NameServer /t REG_SZ /d \"") + c.nameServers.join(QLatin1Char(','))
               + QStringLiteral("\" /f");
    case ParsedCommand::FirewallAddRule:
        return QStringLiteral("netsh advfirewall firewall add rule name=\"") + c.ruleName + QStringLiteral("\" dir=") + dir
               + QStringLiteral(" action=block protocol=") + c.protocol + QLatin1Char(' ') + side + ports.join(QLatin1Char(','));
    case ParsedCommand::FirewallDeleteRule:
        return QStringLiteral("netsh advfirewall firewall delete rule name=\"") + c.ruleName + QStringLiteral("\" dir=")
               + dir + QStringLiteral(" protocol=") + c.protocol + QLatin1Char(' ') + side + ports.join(QLatin1Char(','));
    case ParsedCommand::Invalid:
        break;
    }
    return QString();
}

// Fields the kind does not use are compared as well, so the parser must leave them equal for both
// spellings. The error text is not compared.
bool sameCommand(const ParsedCommand &a, const ParsedCommand &b)
{
    return a.kind == b.kind && a.gateway == b.gateway && a.interfaceName == b.interfaceName
           && a.nameServers == b.nameServers && a.ruleName == b.ruleName && a.direction == b.direction
           && a.protocol == b.protocol && a.portSide == b.portSide && a.ports == b.ports;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(fuzz::input(data, size));
    const ParsedCommand c = helper::parseCommandLine(line);
    // A refusal has to carry a reason, and an accepted line must leave the error empty; a caller
    // can then rely on either one.
    if (c.kind == ParsedCommand::Invalid) {
        FUZZ_CHECK(!c.error.isEmpty(), line.toUtf8());
        return 0;
    }
    FUZZ_CHECK(c.error.isEmpty(), line.toUtf8());
    // The gateway is checked only for the one kind whose canonical line uses it. The name server
    // loop needs no such test, since an empty list runs it zero times.
    if (c.kind == ParsedCommand::RouteAddDefault)
        checkIPv4(c.gateway);
    for (const QString &s : c.nameServers)
        checkIPv4(s);
    FUZZ_CHECK(c.interfaceName.isEmpty() || !c.interfaceName.contains(QLatin1Char('/')), line.toUtf8());
    // quint16 already caps a port at 65535, which leaves 0 as the only value to rule out.
    for (quint16 p : c.ports)
        FUZZ_CHECK(p >= 1, line.toUtf8());
    const QString again = canonical(c);
    // The failure detail shows both lines, because the fault may lie in the reading of either one.
    FUZZ_CHECK(sameCommand(helper::parseCommandLine(again), c), (line + QStringLiteral(" -> ") + again).toUtf8());
    return 0;
}
