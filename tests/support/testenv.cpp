/*
 * Process-level helpers for the tests: checking for root and the ip tool, redirecting settings,
 * and running or ending child processes with bounded waits.
 */
#include "testenv.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <unistd.h>

namespace testenv {

bool canUseNetns(QString *why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("needs root and network namespaces (runs in CI as root)");
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
        *why = QStringLiteral("needs the ip tool of iproute2");
        return false;
    }
    return true;
}

void isolateSettings(const QTemporaryDir &dir)
{
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    // Affects only QSettings objects created afterwards, so call this before the first one. Both
    // formats are redirected because either may be used.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

int run(const QString &program, const QStringList &args, QString *out, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    // A run that exceeds timeoutMs is killed and reaped, and also gives -1; *out is then left
    // untouched.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    // A crash has no meaningful exit code, so it is reported as -1 too.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void endProcess(QProcess &process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace testenv
