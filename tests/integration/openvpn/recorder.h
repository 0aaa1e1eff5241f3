/*
 * Turns the signals of one Connection into lists and counters that a test can compare afterwards.
 * The constructor does all the wiring; after that events, logs and states only grow, while the
 * byte counts keep just the latest values. Signals emitted on another thread arrive through the
 * event loop, so a test has to wait before it compares.
 */
#pragma once
// Records what a Connection (and its worker's state names) reported, in
// order, on the test thread.
#include "connection/connection.h"
#include "connection/openvpnconnectorqt.h"

#include <QObject>
#include <QStringList>
#include <functional>

class Recorder : public QObject
{
public:
    explicit Recorder(Connection *c)
    {
        connect(c, &Connection::connected, this, [this] { add(QStringLiteral("connected")); });
        connect(c, &Connection::disconnected, this, [this] {
            add(QStringLiteral("disconnected"));
            if (onDisconnected)
                onDisconnected();
        });
        connect(c, &Connection::error, this, [this](const QString &e) { add(QStringLiteral("error:") + e); });
        connect(c, &Connection::log, this, [this](const QString &l) { logs << l; });
        connect(c, &Connection::statisticsChanged, this, [this](qulonglong d, qulonglong u) {
            ++statistics;
            download = d;
            upload = u;
        });
        // The connector comes from a static call, not from c, so states are not tied to one
        // Connection the way events are.
        connect(Connection::openVPNConnector(), &OpenVPNConnectorQt::stateChanged, this,
                [this](const QString &s) { states << s; });
    }
    void add(const QString &e) { events << e; }
    int count(const QString &e) const { return events.count(e); }
    bool logged(const QString &text) const
    {
        for (const QString &l : logs)
            if (l.contains(text))
                return true;
        return false;
    }

    QStringList events;   // connected, disconnected, error:<text>
    QStringList logs;
    QStringList states;
    int statistics = 0;
    qulonglong download = 0, upload = 0;
    std::function<void()> onDisconnected;
};
