// fuzz-links: vorlen_platform vorlen_protection
// /proc/net/route rendered as the route tool's rows and read back by the
// kill switch: every row keeps its five columns, the gateway and interface
// columns are addresses, and the kill switch sees each row's gateway and
// interface as rendered.
#include "fuzzsupport.h"
#include "platform/linux/routerows.h"
#include "protection/killswitch.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QHash<QString, QString> addresses{{QStringLiteral("eth0"), QStringLiteral("10.0.2.15")},
                                                   {QStringLiteral("wlan0"), QStringLiteral("255.255.255.254")},
                                                   {QStringLiteral("tun0"), QStringLiteral("10.8.0.2")}};
    const QByteArray table = platform::renderRoutePrint(fuzz::input(data, size), addresses);
    QVector<QPair<QString, QString>> rendered;
    for (QByteArray line : table.split('\n')) {
        FUZZ_CHECK(line.isEmpty() || line.endsWith('\r'), line);
        line.chop(1);
        if (!line.startsWith(' '))
            continue;   // headers and rules
        const QStringList f = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        FUZZ_CHECK(f.size() == 5 && f.at(0) == QLatin1String("0.0.0.0") && f.at(1) == QLatin1String("0.0.0.0"), line);
        FUZZ_CHECK(fuzz::isIPv4(f.at(2)) || f.at(2) == QLatin1String("On-link"), line);
        FUZZ_CHECK(fuzz::isIPv4(f.at(3)), line);
        bool ok = false;
        f.at(4).toUInt(&ok);
        FUZZ_CHECK(ok, line);
        rendered.append({f.at(3), f.at(2)});
    }
    const QVector<KillSwitch::Route> read = KillSwitch::parseRoutePrint(table);
    FUZZ_CHECK(read.size() == rendered.size(), table);
    for (int i = 0; i < read.size(); ++i)
        FUZZ_CHECK(read.at(i).first == rendered.at(i).first && read.at(i).second == rendered.at(i).second, table);
    return 0;
}
