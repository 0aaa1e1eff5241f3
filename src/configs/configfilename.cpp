#include "configfilename.h"

#include "settings/codes.h"

namespace ConfigFileName {

bool parse(const QString &name, OVPNConfig &config)
{
    auto has = [&](const QString &word) { return name.contains(word, Qt::CaseInsensitive); };
    int topology = 0;
    for (const codes::TopologyText &t : codes::kTopologies) {
        if (has(QLatin1String(t.fileWord))) {
            topology = t.code;
            break;
        }
    }
    if (!topology)
        return false;

    int transport = 0;
    for (const codes::TransportText &t : codes::kTransports) {
        if (has(QLatin1Char(' ') + QLatin1String(t.text) + QLatin1Char(' '))) {
            transport = t.code;
            break;
        }
    }
    if (!transport)
        return false;

    const int lastBlank = name.lastIndexOf(QLatin1Char(' '));
    if (lastBlank < 0)
        return false;
    const QString rest = name.mid(lastBlank + 1);
    if (!rest.endsWith(QLatin1String(".ovpn"), Qt::CaseInsensitive))
        return false;
    bool ok = false;
    const int port = rest.chopped(5).toInt(&ok, 10);
    if (!ok)
        return false;

    config.topology = topology;
    config.transport = transport;
    config.hostname = name.left(name.indexOf(QLatin1Char(' ')));
    config.port = port;
    return true;
}

} // namespace ConfigFileName
