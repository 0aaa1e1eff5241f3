#include "actions.h"
#include "../log.h"

namespace helper {

// Routes live in this network namespace's main table, the one route(8) on
// Windows shows.
bool deleteDefaultRoutes(int *exitCode)
{
    // One default route goes per call; a cap keeps a kernel that keeps
    // answering success from holding the helper.
    int deleted = 0;
    for (int i = 0; i < 256; ++i) {
        const ToolResult r = runTool(QStringLiteral("ip"), {QStringLiteral("-4"), QStringLiteral("route"),
                                                           QStringLiteral("del"), QStringLiteral("default")});
        if (!r.ran) {
            if (deleted == 0)
                return false;
            break;
        }
        if (r.exitCode != 0)
            break;
        ++deleted;
    }
    logLine(QStringLiteral("route DELETE 0.0.0.0: %1 default route(s) deleted").arg(deleted));
    // As route.exe: deleting what is not there is an error.
    *exitCode = deleted > 0 ? 0 : 1;
    return true;
}

bool addDefaultRoute(const QString &gateway, int *exitCode)
{
    // append, not add: Windows keeps several default routes side by side.
    const ToolResult r = runTool(QStringLiteral("ip"), {QStringLiteral("-4"), QStringLiteral("route"),
                                                       QStringLiteral("append"), QStringLiteral("default"),
                                                       QStringLiteral("via"), gateway});
    if (!r.ran)
        return false;
    if (r.exitCode != 0)
        logLine(QStringLiteral("route ADD via %1 failed: %2").arg(gateway, QString::fromLocal8Bit(r.err.trimmed())));
    *exitCode = r.exitCode;
    return true;
}

} // namespace helper
