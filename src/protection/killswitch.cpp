#include "protection/killswitch.h"

#include "protection/ipv6protection.h"
#include "protection/systemaccess.h"

#include <QDebug>
#include <QSettings>
#include <QTextCodec>

namespace {

const QString kActiveKey = QStringLiteral("killSwitchActive");
const QString kGatewaysKey = QStringLiteral("savedGateway");
// Its own rule name: the IPv6 protection's rules come and go with the tunnel.
const QString kIPv6Rule = QStringLiteral("No-IPv6-KillSwitch");

void logCommand(const QString &command, bool executed, int exitCode)
{
    qDebug().noquote() << command + QStringLiteral(" : executed = ")
            + (executed ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral("; exitCode = ") + QString::number(uint(exitCode));
}

// Four decimal parts of at most three digits, each up to 255.
bool isDottedIPv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        bool ok = false;
        if (p.isEmpty() || p.size() > 3 || p.toUInt(&ok) > 255 || !ok)
            return false;
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
    }
    return true;
}

} // namespace

KillSwitch::KillSwitch(QObject *parent)
    : QObject(parent)
{
}

KillSwitch::~KillSwitch()
{
    if (isActive())
        restore();
}

bool KillSwitch::isActive()
{
    return QSettings().contains(kActiveKey);
}

QVector<KillSwitch::Route> KillSwitch::parseRoutePrint(const QByteArray &output)
{
    QTextCodec *codec = QTextCodec::codecForName("CP866");
    QVector<Route> routes;
    for (QByteArray raw : output.split('\n')) {
        // The line terminator is not part of the last column.
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = codec ? codec->toUnicode(raw) : QString::fromLatin1(raw);
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() >= 4 && parts.at(0) == QLatin1String("0.0.0.0"))
            routes.append(Route(parts.at(3), parts.at(2)));
    }
    return routes;
}

QString KillSwitch::restoreAddress(const Route &route)
{
    return isDottedIPv4(route.second) ? route.second : route.first;
}

QVector<KillSwitch::Route> KillSwitch::parseSavedGateways(const QStringList &entries)
{
    QVector<Route> routes;
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(' '));
        if (parts.size() == 2)
            routes.append(Route(parts.at(1), parts.at(0)));
    }
    return routes;
}

void KillSwitch::saveGateways()
{
    // While cut off there are no default routes to see, and the list holds
    // the only record of the routes to give back.
    if (isActive())
        return;
    QStringList entries;
    for (const Route &r : parseRoutePrint(protection::systemAccess().routePrint()))
        entries << QStringLiteral("%1 %2").arg(r.second, r.first);
    QSettings().setValue(kGatewaysKey, entries);
}

bool KillSwitch::activate()
{
    // Marked before the routes go, so a crash in between still leads the
    // next start to give them back.
    QSettings().setValue(kActiveKey, true);
    const QString command = QStringLiteral("route DELETE 0.0.0.0");
    int exitCode = 0;
    const bool executed = protection::systemAccess().executeCommand(command, exitCode);
    logCommand(command, executed, exitCode);
    // The default routes are IPv4 only; IPv6 would still find its way out.
    IPv6Protection::run(kIPv6Rule, true);
    return true;
}

bool KillSwitch::restore()
{
    if (!isActive())
        return true;
    QSettings settings;
    bool allReached = IPv6Protection::run(kIPv6Rule, false);
    const QVector<Route> routes = parseSavedGateways(settings.value(kGatewaysKey).toStringList());
    for (const Route &r : routes) {
        const QString command = QStringLiteral("route ADD 0.0.0.0 mask 0.0.0.0 ") + restoreAddress(r);
        int exitCode = 0;
        const bool executed = protection::systemAccess().executeCommand(command, exitCode);
        logCommand(command, executed, exitCode);
        allReached = allReached && executed;
    }
    // A command that ran and failed is fine when the route is there anyway
    // (already back, or given by DHCP meanwhile). What counts is a default
    // route afterwards: without one the record stays, so the next restore
    // (at the latest the next start) can still repair it, and the user hears
    // of it instead of staying offline without a word.
    const bool routeBack = routes.isEmpty() || !parseRoutePrint(protection::systemAccess().routePrint()).isEmpty();
    if (!allReached || !routeBack) {
        qDebug().noquote() << QStringLiteral("Kill switch: the internet could not be restored");
        emit restoreFailed();
        return false;
    }
    settings.remove(kGatewaysKey);
    settings.remove(kActiveKey);
    return true;
}
