#include "actions.h"
#include "../commandgrammar.h"
#include "../log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace helper {
namespace {

// The helper's own table: nothing else on the system is touched, and
// deleting it would remove exactly what the helper added.
const char kTableScript[] =
    "table inet vorlenvpn {\n"
    "\tchain input { type filter hook input priority filter; policy accept; }\n"
    "\tchain output { type filter hook output priority filter; policy accept; }\n"
    "}\n";

QString chainOf(const ParsedCommand &c)
{
    return c.direction == ParsedCommand::In ? QStringLiteral("input") : QStringLiteral("output");
}

// A local port is the source of what goes out and the destination of what
// comes in; a remote port the other way round.
QString portField(const ParsedCommand &c)
{
    const bool source = (c.direction == ParsedCommand::Out) == (c.portSide == ParsedCommand::LocalPort);
    return source ? QStringLiteral("sport") : QStringLiteral("dport");
}

QVector<int> sortedPorts(QVector<int> ports)
{
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

// What one caller may put in the table. The program holds at most eight
// rules (four for WebRTC, two for IPv6, two for the kill switch); the rest
// is room for the duplicates netsh semantics allow, not for a flood.
constexpr int kMaxRules = 16;

// nft's link types for the physical links of a kind: Wi-Fi links are
// Ethernet links to the kernel; PPP counts as wired.
QString linkTypes(const ParsedCommand &c)
{
    return c.interfaceType == QLatin1String("wireless") ? QStringLiteral("{ ether }") : QStringLiteral("{ ether, ppp }");
}

QString iftypeKey(const ParsedCommand &c)
{
    return c.direction == ParsedCommand::In ? QStringLiteral("iiftype") : QStringLiteral("oiftype");
}

int ruleCount()
{
    const ToolResult r = runTool(QStringLiteral("nft"), {QStringLiteral("-j"), QStringLiteral("list"), QStringLiteral("table"),
                                                        QStringLiteral("inet"), QStringLiteral("vorlenvpn")});
    if (!r.ran || r.exitCode != 0)
        return 0;   // no table yet
    int n = 0;
    for (const QJsonValue &item : QJsonDocument::fromJson(r.out).object().value(QStringLiteral("nftables")).toArray())
        if (item.toObject().contains(QStringLiteral("rule")))
            ++n;
    return n;
}

QString statePath()
{
    return stateDir() + QStringLiteral("/firewall.nft");
}

// Kept after every change so that a reboot, which empties the kernel's
// tables, does not silently drop rules the client believes in place.
void saveRules()
{
    const ToolResult r = runTool(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("table"),
                                                        QStringLiteral("inet"), QStringLiteral("vorlenvpn")});
    if (!r.ran || r.exitCode != 0)
        return;
    QString error;
    ensureStateDir();
    if (!writeFileAtomically(statePath(), r.out, &error))
        logLine(QStringLiteral("firewall rules not saved: ") + error);
}

bool runScript(const QByteArray &script, int *exitCode)
{
    const ToolResult r = runTool(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")}, script);
    if (!r.ran)
        return false;
    if (r.exitCode != 0)
        logLine(QStringLiteral("nft: ") + QString::fromLocal8Bit(r.err.trimmed()));
    *exitCode = r.exitCode;
    if (r.exitCode == 0)
        saveRules();
    return true;
}

// Whether a rule of `nft -j list` is an all-IPv6 rule on the command's
// link types.
bool matchesIPv6(const QJsonObject &rule, const ParsedCommand &c)
{
    bool family = false, types = false;
    for (const QJsonValue &e : rule.value(QStringLiteral("expr")).toArray()) {
        const QJsonObject match = e.toObject().value(QStringLiteral("match")).toObject();
        const QString key = match.value(QStringLiteral("left")).toObject().value(QStringLiteral("meta")).toObject()
                                .value(QStringLiteral("key")).toString();
        const QJsonValue right = match.value(QStringLiteral("right"));
        if (key == QLatin1String("nfproto"))
            family = right.toString() == QLatin1String("ipv6");
        if (key == iftypeKey(c)) {
            QStringList names;
            if (right.isString())
                names << right.toString();
            for (const QJsonValue &v : right.toObject().value(QStringLiteral("set")).toArray())
                names << v.toString();
            names.sort();
            const QString wanted = linkTypes(c);
            QStringList expected = wanted.mid(2, wanted.size() - 4).split(QStringLiteral(", "));
            expected.sort();
            types = names == expected;
        }
    }
    return family && types;
}

// Whether a rule of `nft -j list` blocks exactly the command's ports.
bool matches(const QJsonObject &rule, const ParsedCommand &c)
{
    if (rule.value(QStringLiteral("comment")).toString() != c.ruleName)
        return false;
    if (c.allIPv6)
        return matchesIPv6(rule, c);
    QVector<int> wanted;
    for (quint16 p : c.ports)
        wanted << p;
    wanted = sortedPorts(wanted);
    for (const QJsonValue &e : rule.value(QStringLiteral("expr")).toArray()) {
        const QJsonObject match = e.toObject().value(QStringLiteral("match")).toObject();
        const QJsonObject payload = match.value(QStringLiteral("left")).toObject().value(QStringLiteral("payload")).toObject();
        if (payload.value(QStringLiteral("protocol")).toString() != c.protocol.toLower()
            || payload.value(QStringLiteral("field")).toString() != portField(c))
            continue;
        const QJsonValue right = match.value(QStringLiteral("right"));
        QVector<int> ports;
        if (right.isDouble())
            ports << right.toInt();
        for (const QJsonValue &v : right.toObject().value(QStringLiteral("set")).toArray())
            if (v.isDouble())
                ports << v.toInt();
        if (sortedPorts(ports) == wanted)
            return true;
    }
    return false;
}

} // namespace

QString firewallRuleText(const ParsedCommand &c)
{
    if (c.allIPv6)
        return QStringLiteral("meta nfproto ipv6 meta %1 %2 drop comment \"%3\"")
            .arg(iftypeKey(c), linkTypes(c), c.ruleName);
    QStringList ports;
    for (quint16 p : c.ports)
        ports << QString::number(p);
    // The rule name is checked by the grammar to [A-Za-z0-9 _.-], so it
    // cannot end the quoted comment.
    return QStringLiteral("%1 %2 { %3 } drop comment \"%4\"")
        .arg(c.protocol.toLower(), portField(c), ports.join(QStringLiteral(", ")), c.ruleName);
}

bool addFirewallRule(const ParsedCommand &c, int *exitCode)
{
    if (ruleCount() >= kMaxRules) {
        logLine(QStringLiteral("refused: the table already holds %1 rules").arg(kMaxRules));
        return false;
    }
    // As netsh: adding the same rule twice gives two rules.
    const QByteArray script = QByteArray(kTableScript) + "add rule inet vorlenvpn " + chainOf(c).toLatin1() + ' '
        + firewallRuleText(c).toLatin1() + '\n';
    return runScript(script, exitCode);
}

bool deleteFirewallRules(const ParsedCommand &c, int *exitCode)
{
    const ToolResult list = runTool(QStringLiteral("nft"), {QStringLiteral("-j"), QStringLiteral("list"), QStringLiteral("chain"),
                                                           QStringLiteral("inet"), QStringLiteral("vorlenvpn"), chainOf(c)});
    if (!list.ran)
        return false;
    QByteArray script;
    if (list.exitCode == 0) {
        const QJsonArray items = QJsonDocument::fromJson(list.out).object().value(QStringLiteral("nftables")).toArray();
        for (const QJsonValue &item : items) {
            const QJsonObject rule = item.toObject().value(QStringLiteral("rule")).toObject();
            if (!rule.isEmpty() && matches(rule, c))
                script += "delete rule inet vorlenvpn " + chainOf(c).toLatin1() + " handle "
                    + QByteArray::number(rule.value(QStringLiteral("handle")).toInt()) + '\n';
        }
    }
    if (script.isEmpty()) {
        // netsh's answer and exit code when nothing matches.
        logLine(QStringLiteral("No rules match the specified criteria."));
        *exitCode = 1;
        return true;
    }
    return runScript(script, exitCode);
}

void dropFirewallRules()
{
    const ToolResult present = runTool(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("table"),
                                                              QStringLiteral("inet"), QStringLiteral("vorlenvpn")});
    if (present.ran && present.exitCode == 0) {
        const ToolResult r = runTool(QStringLiteral("nft"), {QStringLiteral("delete"), QStringLiteral("table"),
                                                            QStringLiteral("inet"), QStringLiteral("vorlenvpn")});
        logLine(QStringLiteral("firewall table inet vorlenvpn deleted: exit code %1").arg(r.exitCode));
    }
    QFile::remove(statePath());
}

void recoverFirewallRules()
{
    QFile saved(statePath());
    if (!saved.exists())
        return;
    const ToolResult present = runTool(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("table"),
                                                              QStringLiteral("inet"), QStringLiteral("vorlenvpn")});
    if (!present.ran || present.exitCode == 0)
        return;   // still in the kernel: nothing was lost
    if (!saved.open(QIODevice::ReadOnly))
        return;
    const ToolResult r = runTool(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")}, saved.readAll());
    logLine(QStringLiteral("firewall rules of the last run loaded again: exit code %1").arg(r.exitCode));
}

} // namespace helper
