/*
 * Turns one command line into a ParsedCommand, or into an Invalid one that carries the reason,
 * without touching the system. parseCommandLine checks the characters, splits the line into tokens
 * and picks a parser by the first word. That parser compares the fixed words by position and
 * passes the variable parts to small validators for numbers, addresses and names. A mismatch ends
 * in refuse, so a command of another kind has passed the checks of its form.
 */
#include "commandgrammar.h"

#include <QMap>

namespace helper {

namespace {

// What the client's lines are made of. Anything else (shell metacharacters,
// control characters, non-ASCII) cannot be part of a valid line.
bool allowedChar(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 'a' && u <= 'z') return true;
    if (u >= 'A' && u <= 'Z') return true;
    if (u >= '0' && u <= '9') return true;
    // The backslash serves the registry key, the slash options such as /v, and colon and slash
    // together ::/0.
    switch (u) {
    case ' ': case '.': case ',': case '_': case '-': case '=': case '/': case '\\': case '"': case ':':
        return true;
    default:
        return false;
    }
}

// The quoted flag is set by a quote anywhere in the token, so name="a b" becomes the text name=a b
// with quoted true. Later checks use it to tell keywords and bare values from quoted text.
struct Token
{
    QString text;     // quotes removed
    bool quoted = false;
};

// Splits at blanks; a double-quoted stretch belongs to its token (no escapes,
// as cmd.exe reads these lines).
bool tokenize(const QString &line, QVector<Token> *out, QString *error)
{
    Token cur;
    // inToken is kept apart from the text so that "" still yields a token, an empty one; the empty
    // name server list of REG ADD depends on it.
    bool inToken = false, inQuote = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            inQuote = !inQuote;
            cur.quoted = true;
            inToken = true;
        } else if (c == QLatin1Char(' ') && !inQuote) {
            if (inToken)
                out->append(cur);
            // Starting afresh also clears the quoted flag; with inToken false, further blanks in a
            // row add no empty tokens.
            cur = Token();
            inToken = false;
        } else {
            cur.text.append(c);
            inToken = true;
        }
    }
    if (inQuote) {
        *error = QStringLiteral("unbalanced double quote");
        return false;
    }
    if (inToken)
        out->append(cur);
    return true;
}

// Case is ignored, but a quoted token never matches: "route" in quotes is not the word route.
bool is(const Token &t, const char *word)
{
    return !t.quoted && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// The digit limit also rules out overflow: callers pass 3 or 5, so the value stays at or below
// 99999. *value is written only on success.
bool parseDecimal(const QString &s, int maxDigits, uint *value)
{
    if (s.isEmpty() || s.size() > maxDigits)
        return false;
    if (s.size() > 1 && s.at(0) == QLatin1Char('0'))
        return false;   // no leading zeros: some tools read them as octal
    uint v = 0;
    for (const QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + uint(c.unicode() - '0');
    }
    *value = v;
    return true;
}

// split keeps empty parts, so a doubled dot gives an empty part, which parseDecimal refuses. A
// part of 256 fails the range check and 01 fails as a leading zero.
bool isIPv4(const QString &s)
{
    const QStringList parts = s.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        uint v;
        if (!parseDecimal(p, 3, &v) || v > 255)
            return false;
    }
    return true;
}

// Linux link names: 1-15 bytes, no '/', no blanks; here also only the
// characters the kernel's own names use, and never a leading '-', which a
// tool would read as an option.
bool isInterfaceName(const QString &s)
{
    if (s.isEmpty() || s.size() > 15 || s == QLatin1String(".") || s == QLatin1String("..")
        || s.startsWith(QLatin1Char('-')))
        return false;
    // size() above counts UTF-16 units; as only ASCII gets through here, that equals the kernel's
    // count in bytes.
    for (const QChar c : s) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '_' || u == '.' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Blanks are accepted because a rule name may come quoted; '=', commas, slashes and backslashes,
// which the line check lets through, are not.
bool isRuleName(const QString &s)
{
    if (s.isEmpty() || s.size() > 64)
        return false;
    for (const QChar c : s) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == ' ' || u == '_' || u == '.' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

// An empty list, or a gap as in 80,,443, yields an empty part and is refused. Order and duplicates
// are kept. On failure *ports may already hold the earlier entries, so the caller must drop it.
bool parsePorts(const QString &s, QVector<quint16> *ports)
{
    const QStringList parts = s.split(QLatin1Char(','));
    if (parts.size() > 16)
        return false;
    for (const QString &p : parts) {
        uint v;
        if (!parseDecimal(p, 5, &v) || v < 1 || v > 65535)
            return false;
        ports->append(quint16(v));
    }
    return true;
}

// Builds a new command, so nothing a parser had already filled in reaches the caller along with
// Invalid.
ParsedCommand refuse(const QString &why)
{
    ParsedCommand c;
    c.kind = ParsedCommand::Invalid;
    c.error = why;
    return c;
}

// In both branches the count is tested before the later tokens are read, which keeps the indexes
// in range. Only the form of the gateway is checked here; addDefaultRoute looks for a link that
// holds it.
ParsedCommand parseRoute(const QVector<Token> &t)
{
    if (t.size() >= 2 && is(t[1], "DELETE")) {
        if (t.size() != 3 || !is(t[2], "0.0.0.0"))
            return refuse(QStringLiteral("route DELETE takes exactly the destination 0.0.0.0"));
        ParsedCommand c;
        c.kind = ParsedCommand::RouteDeleteDefault;
        return c;
    }
    if (t.size() >= 2 && is(t[1], "ADD")) {
        if (t.size() != 6 || !is(t[2], "0.0.0.0") || !is(t[3], "mask") || !is(t[4], "0.0.0.0"))
            return refuse(QStringLiteral("route ADD takes exactly 0.0.0.0 mask 0.0.0.0 <gateway>"));
        if (t[5].quoted || !isIPv4(t[5].text))
            return refuse(QStringLiteral("route ADD: gateway is not a dotted IPv4 address"));
        ParsedCommand c;
        c.kind = ParsedCommand::RouteAddDefault;
        c.gateway = t[5].text;
        return c;
    }
    return refuse(QStringLiteral("route: only DELETE 0.0.0.0 and ADD of the default route"));
}

ParsedCommand parseReg(const QVector<Token> &t)
{
    static const QString keyPrefix =
        QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\");
    // The shape is fixed at ten tokens, so options cannot change places. The two without a word to
    // match are the key at 2 and the server list at 8, both checked below.
    if (t.size() != 10 || !is(t[1], "ADD") || !is(t[3], "/v") || !is(t[4], "NameServer")
        || !is(t[5], "/t") || !is(t[6], "REG_SZ") || !is(t[7], "/d") || !is(t[9], "/f"))
        return refuse(QStringLiteral("REG: only ADD <interface key> /v NameServer /t REG_SZ /d \"<list>\" /f"));
    const QString &key = t[2].text;
    if (t[2].quoted || !key.startsWith(keyPrefix, Qt::CaseInsensitive))
        return refuse(QStringLiteral("REG ADD: not a Tcpip interface key"));
    // The prefix matches in any case, but the rest is kept as written, since Linux link names are
    // case-sensitive. A key ending in \Interfaces\eth0 gives eth0; one that stops at the last
    // backslash gives an empty name, which is refused.
    const QString ifname = key.mid(keyPrefix.size());
    if (!isInterfaceName(ifname))
        return refuse(QStringLiteral("REG ADD: invalid interface name"));
    ParsedCommand c;
    c.kind = ParsedCommand::SetNameServers;
    c.interfaceName = ifname;
    // An empty list gives the link back its automatic DNS.
    const QString &list = t[8].text;
    if (!list.isEmpty()) {
        const QStringList servers = list.split(QLatin1Char(','));
        if (servers.size() > 16)
            return refuse(QStringLiteral("REG ADD: too many name servers"));
        for (const QString &s : servers)
            if (!isIPv4(s))
                return refuse(QStringLiteral("REG ADD: name server is not a dotted IPv4 address"));
        // Reached only once each entry has passed, so the list is taken whole or not at all.
        c.nameServers = servers;
    }
    return c;
}

// Five fixed words come first, then key=value parameters in any order. These are gathered into a
// map and checked against the accepted keys before a value is used, so an unknown or repeated
// parameter refuses the line instead of being ignored.
ParsedCommand parseNetsh(const QVector<Token> &t)
{
    if (t.size() < 5 || !is(t[1], "advfirewall") || !is(t[2], "firewall") || !is(t[4], "rule"))
        return refuse(QStringLiteral("netsh: only advfirewall firewall add|delete rule"));
    const bool add = is(t[3], "add");
    if (!add && !is(t[3], "delete"))
        return refuse(QStringLiteral("netsh: only add or delete rule"));

    QMap<QString, Token> params;
    for (int i = 5; i < t.size(); ++i) {
        const QString &text = t[i].text;
        const int eq = text.indexOf(QLatin1Char('='));
        // Position 0 means an empty key, -1 no '=' at all. Only the first '=' splits; a later one
        // stays in the value.
        if (eq <= 0)
            return refuse(QStringLiteral("netsh: parameter without '='"));
        const QString key = text.left(eq).toLower();
        if (params.contains(key))
            return refuse(QStringLiteral("netsh: parameter given twice: ") + key);
        Token value;
        value.text = text.mid(eq + 1);
        value.quoted = t[i].quoted;
        params.insert(key, value);
    }
    QStringList allowed = {QStringLiteral("name"), QStringLiteral("dir"), QStringLiteral("protocol"),
                           QStringLiteral("localport"), QStringLiteral("remoteport"), QStringLiteral("remoteip"),
                           QStringLiteral("interfacetype")};
    // A delete line that names an action is therefore refused as an unaccepted parameter.
    if (add)
        allowed << QStringLiteral("action");
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        if (!allowed.contains(it.key()))
            return refuse(QStringLiteral("netsh: parameter not accepted: ") + it.key());

    ParsedCommand c;
    c.kind = add ? ParsedCommand::FirewallAddRule : ParsedCommand::FirewallDeleteRule;
    if (!params.contains(QStringLiteral("name")) || !isRuleName(params.value(QStringLiteral("name")).text))
        return refuse(QStringLiteral("netsh: missing or invalid rule name"));
    c.ruleName = params.value(QStringLiteral("name")).text;

    // For a missing key, value() gives a default Token with empty text, so a missing dir ends in
    // the refusal below, as does a missing action or protocol.
    const QString dir = params.value(QStringLiteral("dir")).text.toLower();
    if (dir == QLatin1String("in"))
        c.direction = ParsedCommand::In;
    else if (dir == QLatin1String("out"))
        c.direction = ParsedCommand::Out;
    else
        return refuse(QStringLiteral("netsh: dir must be in or out"));

    if (add && params.value(QStringLiteral("action")).text.compare(QLatin1String("block"), Qt::CaseInsensitive) != 0)
        return refuse(QStringLiteral("netsh: only action=block rules are added"));
    // Parameters that were not given count as unquoted here, so absent ones pass.
    for (const char *k : {"dir", "protocol", "action", "localport", "remoteport", "remoteip", "interfacetype"})
        if (params.value(QLatin1String(k)).quoted)
            return refuse(QStringLiteral("netsh: only the rule name may be quoted"));

    const QString proto = params.value(QStringLiteral("protocol")).text.toUpper();
    const bool local = params.contains(QStringLiteral("localport"));
    const bool remote = params.contains(QStringLiteral("remoteport"));
    const bool ip = params.contains(QStringLiteral("remoteip"));
    // Counts the filters given: localport together with remoteport makes 2, a line with none makes
    // 0, and both are refused.
    if (int(local) + int(remote) + int(ip) != 1)
        return refuse(QStringLiteral("netsh: exactly one of localport, remoteport and remoteip"));

    if (ip) {
        // The one address filter the program needs: all of IPv6, on the
        // links of one physical type.
        if (proto != QLatin1String("ANY") || params.value(QStringLiteral("remoteip")).text != QLatin1String("::/0"))
            return refuse(QStringLiteral("netsh: remoteip takes only ::/0, with protocol=any"));
        const QString type = params.value(QStringLiteral("interfacetype")).text.toLower();
        if (type != QLatin1String("lan") && type != QLatin1String("wireless"))
            return refuse(QStringLiteral("netsh: remoteip=::/0 needs interfacetype=lan or wireless"));
        c.protocol = proto;
        c.allIPv6 = true;
        c.interfaceType = type;
        // Leaves before the port checks, so ports stays empty and portSide keeps its default;
        // allIPv6 has to be looked at first.
        return c;
    }
    // Refused rather than dropped: without it the rule would cover more links than the line asked
    // for.
    if (params.contains(QStringLiteral("interfacetype")))
        return refuse(QStringLiteral("netsh: interfacetype only with remoteip=::/0"));
    if (proto != QLatin1String("UDP") && proto != QLatin1String("TCP"))
        return refuse(QStringLiteral("netsh: protocol must be UDP or TCP"));
    c.protocol = proto;
    c.portSide = local ? ParsedCommand::LocalPort : ParsedCommand::RemotePort;
    const Token ports = params.value(local ? QStringLiteral("localport") : QStringLiteral("remoteport"));
    if (!parsePorts(ports.text, &c.ports))
        return refuse(QStringLiteral("netsh: ports must be a list of 1..65535"));
    return c;
}

} // namespace

ParsedCommand parseCommandLine(const QString &line)
{
    if (line.isEmpty())
        return refuse(QStringLiteral("empty command line"));
    // Runs before the split, so tokens hold accepted characters only. A tab is refused here, which
    // leaves the blank as the one separator tokenize must know.
    for (const QChar c : line)
        if (!allowedChar(c))
            return refuse(QStringLiteral("character not allowed: U+%1")
                              .arg(c.unicode(), 4, 16, QLatin1Char('0')));
    QVector<Token> tokens;
    QString error;
    if (!tokenize(line, &tokens, &error))
        return refuse(error);
    // A line of blanks alone passes the first test but gives no tokens, and tokens[0] is read
    // next.
    if (tokens.isEmpty())
        return refuse(QStringLiteral("empty command line"));
    if (is(tokens[0], "route"))
        return parseRoute(tokens);
    if (is(tokens[0], "REG"))
        return parseReg(tokens);
    if (is(tokens[0], "netsh"))
        return parseNetsh(tokens);
    return refuse(QStringLiteral("unknown command: ") + tokens[0].text);
}

} // namespace helper
