/*
 * Adds and deletes a pair of outbound block rules through the helper service and keeps a settings
 * key in step with them. setEnabled() is the path for the object's own rules, and recover() and
 * the destructor both go through it. run() is static and records nothing, so the kill switch can
 * use it under its own rule name.
 */
#include "protection/ipv6protection.h"

#include "protection/systemaccess.h"

#include <QDebug>
#include <QSettings>

namespace {

const QString kActiveKey = QStringLiteral("ipv6Blocked");
const QString kRuleName = QStringLiteral("No-IPv6");

} // namespace

IPv6Protection::IPv6Protection(QObject *parent)
    : QObject(parent)
{
}

void IPv6Protection::recover()
{
    if (isActive()) {
        // A new object starts with the flag false, and setEnabled(false) would return at once as
        // no change; raising it first lets the delete lines run.
        enabled = true;
        setEnabled(false);
    }
}

IPv6Protection::~IPv6Protection()
{
    setEnabled(false);
}

bool IPv6Protection::isActive()
{
    // The key's presence alone counts, which is why it is removed and not set to false.
    return QSettings().contains(kActiveKey);
}

QStringList IPv6Protection::commandLines(const QString &ruleName, bool on)
{
    const QString verb = on ? QStringLiteral("add") : QStringLiteral("delete");
    const QString action = on ? QStringLiteral(" action=block") : QString();
    QStringList lines;
    for (const char *type : {"lan", "wireless"})
        lines << QStringLiteral("netsh advfirewall firewall %1 rule name=\"%2\" dir=out%3 protocol=any remoteip=::/0 interfacetype=%4")
                     .arg(verb, ruleName, action, QLatin1String(type));
    return lines;
}

bool IPv6Protection::run(const QString &ruleName, bool on)
{
    bool allExecuted = true;
    for (const QString &line : commandLines(ruleName, on)) {
        int exitCode = 0;
        // The call stands left of &&, so the second line still runs after the first one failed.
        allExecuted = protection::systemAccess().executeCommand(line, exitCode) && allExecuted;
    }
    return allExecuted;
}

void IPv6Protection::setEnabled(bool on)
{
    if (on == enabled)
        return;
    QSettings settings;
    // Recorded before the rules go in, so a crash in between still leads
    // the next start to take them away.
    if (on)
        settings.setValue(kActiveKey, true);
    const bool executed = run(kRuleName, on);
    qDebug().noquote() << (on ? QStringLiteral("IPv6Protection enabled : executed = ")
                              : QStringLiteral("IPv6Protection disabled : executed = "))
            + (executed ? QStringLiteral("true") : QStringLiteral("false"));
    // Rules the helper could not be asked to delete stay recorded for the
    // next start.
    if (!on && executed)
        settings.remove(kActiveKey);
    enabled = on;
}
