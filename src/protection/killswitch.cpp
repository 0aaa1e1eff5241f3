#include "protection/killswitch.h"

#include "protection/systemaccess.h"

#include <QDebug>
#include <QSettings>
#include <QTextCodec>

namespace {

const QString kActiveKey = QStringLiteral("killSwitchActive");
const QString kGatewaysKey = QStringLiteral("savedGateway");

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
    return true;
}

bool KillSwitch::restore()
{
    if (!isActive())
        return true;
    QSettings settings;
    bool allRan = true;
    for (const Route &r : parseSavedGateways(settings.value(kGatewaysKey).toStringList())) {
        const QString command = QStringLiteral("route ADD 0.0.0.0 mask 0.0.0.0 ") + r.second;
        int exitCode = 0;
        const bool executed = protection::systemAccess().executeCommand(command, exitCode);
        logCommand(command, executed, exitCode);
        // A gateway that is no address (an "On-link" row) is refused every
        // time; waiting for it would leave the state cut off for good.
        allRan = allRan && (executed || !isDottedIPv4(r.second));
    }
    // A helper that could not be reached changed nothing: keep the record so
    // the next restore (at the latest the next start) can still repair it.
    // A command that ran and failed (the route is back already, a gateway
    // that is gone) would fail again, so that one does not hold the state.
    if (!allRan)
        return false;
    settings.remove(kGatewaysKey);
    settings.remove(kActiveKey);
    return true;
}
