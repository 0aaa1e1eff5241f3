#include "platform/routeprint.h"

#include <QEventLoop>
#include <QProcess>
#include <QStringList>

namespace platform {

QByteArray routePrintDefaults()
{
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                     &loop, &QEventLoop::quit);
    // A route tool that cannot be started ends the wait as well.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    process.start(QStringLiteral("route"), {QStringLiteral("print"), QStringLiteral("0*")});
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    return process.readAllStandardOutput();
}

} // namespace platform
