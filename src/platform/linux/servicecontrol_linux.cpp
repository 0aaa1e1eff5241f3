/*
 * Gets the helper service running through systemd. ensureRunning first tries the helper's pipe and
 * runs systemctl only if that does not open; the unit is kUnit whatever service name is passed.
 */
#include "platform/servicecontrol.h"

#include "platform/helperpipe.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

namespace {
// The one helper unit of this product (packaging/vorlen-helper.service).
const char kUnit[] = "vorlen-helper.service";
}

ServiceControl::~ServiceControl() = default;

QString ServiceControl::unitName(const QString &)
{
    return QString::fromLatin1(kUnit);
}

QString ServiceControl::startCommand(const QString &serviceName)
{
    return QStringLiteral("systemctl start ") + unitName(serviceName);
}

bool ServiceControl::ensureRunning(const QString &serviceName)
{
    HelperPipe probe;
    if (probe.open(serviceName))
        return true;
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (systemctl.isEmpty()) {
        qWarning() << "helper service not reachable and systemctl not found";
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(systemctl, {QStringLiteral("start"), QString::fromLatin1(kUnit)});
    // Blocks the caller for up to 60 seconds after the start. A systemctl that takes longer is
    // killed and waited for, so it does not outlive p.
    if (!p.waitForStarted() || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace platform
