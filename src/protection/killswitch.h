#pragma once
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// Cuts the computer off the internet by deleting its IPv4 default routes and
// blocking IPv6 on the physical links when the tunnel drops unasked, and puts
// the recorded routes back (a route without a gateway, "On-link", on its own
// interface). The state lives in the settings store, so a cut-off computer is
// repaired after a crash; a restore that leaves no default route keeps the
// state and says so.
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
    // False, with restoreFailed() emitted, when the helper could not be
    // asked or no default route came back: the record stays for the next
    // restore (at the latest the next start).
    bool restore();

    // The default routes in `route print 0*` output, in the order of the lines.
    static QVector<Route> parseRoutePrint(const QByteArray &output);
    // The pairs a "savedGateway" list gives back; malformed entries are skipped.
    static QVector<Route> parseSavedGateways(const QStringList &entries);
    // The address a recorded route is added back through: its gateway, or
    // for an "On-link" row the interface's own address.
    static QString restoreAddress(const Route &route);

signals:
    void restoreFailed();
};
