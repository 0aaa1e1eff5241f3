/*
 * Starts the helper service and probes access to it on a worker thread, then words the probe's
 * answer for the user. The start comes first so that the probe sees its effect. checked() carries
 * the answer out of the thread, and problemText() turns it into a message without using any object
 * state.
 */
#include "connection/helpercheck.h"

#include <QCoreApplication>

HelperCheck::HelperCheck(const QString &serviceName, QObject *parent)
    : QThread(parent)
    , m_serviceName(serviceName)
{
    // checked() is emitted on the worker thread, and a queued connection can copy its argument
    // only when the type is registered.
    qRegisterMetaType<platform::ServiceAccess>("platform::ServiceAccess");
}

HelperCheck::~HelperCheck()
{
    // run() uses m_serviceName and m_control, which are destroyed after this body, so the thread
    // has to be finished first.
    wait();
}

void HelperCheck::run()
{
    // The result is ignored: the probe on the next line alone decides what is reported.
    m_control.ensureRunning(m_serviceName);
    emit checked(platform::probeServiceAccess(m_serviceName));
}

QString HelperCheck::problemText(const platform::ServiceAccess &access)
{
    switch (access.status) {
    case platform::ServiceAccess::Reachable:
        return QString();
    case platform::ServiceAccess::NotPermitted:
        if (!access.group.isEmpty()) {
            const QString user = qEnvironmentVariable(
                "USER", QCoreApplication::translate("HelperCheck", "<you>", "stands for the user name in a command"));
            return QCoreApplication::translate(
                       "HelperCheck",
                       "Your account may not use the VorlenVPN helper service: it serves only the "
                       "members of the group \"%1\".\n\nAdd your account to that group as an "
                       "administrator (for example: usermod -aG %1 %2), log out and in again, "
                       "then press Connect.")
                .arg(access.group, user);
        }
        return QCoreApplication::translate(
            "HelperCheck",
            "Your account may not use the VorlenVPN helper service (%1). Ask an administrator "
            "for access, then press Connect.").arg(access.unit);
    case platform::ServiceAccess::NotRunning:
        break;
    }
    return QCoreApplication::translate(
               "HelperCheck",
               "The VorlenVPN helper service (%1) is not running, so no VPN connection can be "
               "made.\n\nStart it as an administrator (for example: %2), then press Connect.")
        .arg(access.unit, platform::ServiceControl::startCommand(access.unit));
}
