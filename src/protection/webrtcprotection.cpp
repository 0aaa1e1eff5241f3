/*
 * Sends four firewall command lines through the helper service when the wanted state differs from
 * the remembered one. The constructor only takes that state over and runs nothing, so an object
 * created with true ignores a setEnabled(true).
 */
#include "protection/webrtcprotection.h"

#include "protection/systemaccess.h"

#include <QDebug>

WebRTCProtection::WebRTCProtection(QObject *parent, bool enabled)
    : QObject(parent)
    , enabled(enabled)
{
}

QStringList WebRTCProtection::commandLines(bool on)
{
    const QString verb = on ? QStringLiteral("add") : QStringLiteral("delete");
    const QString action = on ? QStringLiteral(" action=block") : QString();
    QStringList lines;
    // Port conditions within one rule must all match, so local and remote ports get rules of their
    // own: a packet with either port is then blocked, in each direction.
    for (const char *dir : {"out", "in"}) {
        for (const char *side : {"localport", "remoteport"}) {
            lines << QStringLiteral("netsh advfirewall firewall %1 rule name=\"No-WebRTC\" dir=%2%3 protocol=UDP %4=3478,19302")
                         .arg(verb, QLatin1String(dir), action, QLatin1String(side));
        }
    }
    return lines;
}

void WebRTCProtection::setEnabled(bool on)
{
    // Without this, a repeated enable would add the rules again, as netsh accepts several of the
    // same name.
    if (on == enabled)
        return;
    bool allExecuted = true;
    for (const QString &line : commandLines(on)) {
        int exitCode = 0;
        // Every rule is tried, also after a failure.
        const bool executed = protection::systemAccess().executeCommand(line, exitCode);
        allExecuted = allExecuted && executed;
    }
    qDebug().noquote() << (on ? QStringLiteral("WebRTCProtection enabled : executed = ")
                              : QStringLiteral("WebRTCProtection disabled : executed = "))
            + (allExecuted ? QStringLiteral("true") : QStringLiteral("false"));
    enabled = on;
}
