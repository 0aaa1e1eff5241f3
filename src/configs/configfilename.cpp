/*
 * Takes a configuration file name apart and gives a reason when it doesn't fit. parse() gathers
 * its results in locals and fills config only after the last check. A 0 stands for "not found" in
 * each numeric step, so no code in the tables may be 0.
 */
#include "configfilename.h"

#include "settings/codes.h"

namespace ConfigFileName {

namespace {

bool refuse(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return false;
}

// QString::toInt also takes a sign, blanks around the number and ports
// beyond 16 bits; none of them names a port.
int portOf(const QString &digits)
{
    int port = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        // Testing the limit after each digit keeps the number from overflowing: "70000" ends at
        // its fifth digit. An empty text leaves 0.
        port = port * 10 + (c.unicode() - '0');
        if (port > 65535)
            return 0;
    }
    return port;
}

} // namespace

bool parse(const QString &name, OVPNConfig &config, QString *why)
{
    auto has = [&](const QString &word) { return name.contains(word, Qt::CaseInsensitive); };
    int topology = 0;
    for (const codes::TopologyText &t : codes::kTopologies) {
        // The word counts anywhere in the name, hostname included, and the first table entry found
        // wins.
        if (has(QLatin1String(t.fileWord))) {
            topology = t.code;
            break;
        }
    }
    if (!topology)
        return refuse(why, QStringLiteral("no topology word"));

    int transport = 0;
    for (const codes::TransportText &t : codes::kTransports) {
        if (has(QLatin1Char(' ') + QLatin1String(t.text) + QLatin1Char(' '))) {
            transport = t.code;
            break;
        }
    }
    if (!transport)
        return refuse(why, QStringLiteral("no transport word between blanks"));

    const int lastBlank = name.lastIndexOf(QLatin1Char(' '));
    const QString rest = name.mid(lastBlank + 1);
    if (!rest.endsWith(QLatin1String(".ovpn"), Qt::CaseInsensitive))
        return refuse(why, QStringLiteral("does not end in \" <port>.ovpn\""));
    // Drops the five characters of ".ovpn": "443.ovpn" gives "443".
    const int port = portOf(rest.chopped(5));
    if (!port)
        return refuse(why, QStringLiteral("the port is not 1-65535 in plain digits"));

    // The transport match guarantees a blank, so indexOf() can't return -1 here.
    const QString hostname = name.left(name.indexOf(QLatin1Char(' ')));
    if (hostname.isEmpty())
        return refuse(why, QStringLiteral("no hostname before the first blank"));

    config.topology = topology;
    config.transport = transport;
    config.hostname = hostname;
    config.port = port;
    return true;
}

} // namespace ConfigFileName
