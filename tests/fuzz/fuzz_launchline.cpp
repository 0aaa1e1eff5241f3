// fuzz-links: vorlen_helper
// The launch line of a start request: when accepted, it names one
// configuration and a loopback management port, and the line built back
// from those two parses to the same.
#include "fuzzsupport.h"
#include "launchpolicy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(fuzz::input(data, size));
    helper::LaunchLine launch;
    QString error;
    if (!helper::parseLaunchLine(line, &launch, &error)) {
        FUZZ_CHECK(!error.isEmpty(), line.toUtf8());
        return 0;
    }
    FUZZ_CHECK(launch.managementPort >= 1, line.toUtf8());
    // The client's own form; a path with a double quote cannot be written in it.
    if (launch.configPath.contains(QLatin1Char('"')) || launch.configPath.contains(QLatin1Char('\\')))
        return 0;
    const QString again = QStringLiteral("\"/usr/sbin/openvpn\" --config \"") + launch.configPath
                          + QStringLiteral("\" --management 127.0.0.1 ") + QString::number(launch.managementPort)
                          + QStringLiteral(" --management-query-passwords");
    helper::LaunchLine second;
    FUZZ_CHECK(helper::parseLaunchLine(again, &second, &error), (again + QStringLiteral(": ") + error).toUtf8());
    FUZZ_CHECK(second.configPath == launch.configPath && second.managementPort == launch.managementPort, again.toUtf8());
    return 0;
}
