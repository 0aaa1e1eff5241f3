#include "platform/routeprint.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>

#include <windows.h>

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
    // The system's route tool by its full path: a bare name is looked up in
    // the program's and the current folder first.
    wchar_t system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return QByteArray();
    process.start(QDir(QString::fromWCharArray(system, int(n))).filePath(QStringLiteral("route.exe")),
                  {QStringLiteral("print"), QStringLiteral("0*")});
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    return process.readAllStandardOutput();
}

} // namespace platform
