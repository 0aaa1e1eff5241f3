#pragma once
// Lets a second start of the program hand over to the running copy: the
// running copy listens on a per-user local socket, a second start connects
// and asks it to show its window, then ends quietly.
#include <QObject>
#include <QString>

class QLocalServer;

class InstanceBeacon : public QObject
{
    Q_OBJECT
public:
    // name: per-user already (the instance segment's key).
    explicit InstanceBeacon(const QString &name, QObject *parent = nullptr);

    // The running copy: start listening. False when the socket cannot be
    // made (a second start then gets the old message instead).
    bool listen();

    // A second start: ask the running copy to come forward. True when it
    // answered within timeoutMs.
    bool callRunningCopy(int timeoutMs = 2000) const;

    // Where the socket lives: the user's runtime folder, which only the user
    // can enter, so no one else can take the name or listen in.
    static QString socketPath(const QString &name);

signals:
    void showRequested();

private:
    QString m_path;
    QLocalServer *m_server = nullptr;
};
