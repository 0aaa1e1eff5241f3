#pragma once
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// Cuts the computer off the internet by deleting its IPv4 default routes when
// the tunnel drops unasked, and puts the recorded routes back. The state lives
// in the settings store, so a cut-off computer is repaired after a crash.
class KillSwitch : public QObject
{
    Q_OBJECT
public:
    // (interface address, gateway) of one recorded default route.
    using Route = QPair<QString, QString>;

    explicit KillSwitch(QObject *parent);
    ~KillSwitch() override;

    static bool isActive();

    void saveGateways();
    bool activate();
    bool restore();

    // The default routes in `route print 0*` output, in the order of the lines.
    static QVector<Route> parseRoutePrint(const QByteArray &output);
    // The pairs a "savedGateway" list gives back; malformed entries are skipped.
    static QVector<Route> parseSavedGateways(const QStringList &entries);
};
