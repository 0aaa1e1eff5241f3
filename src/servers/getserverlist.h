#pragma once
#include "serverinfo.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QThread>
#include <QVector>

// Fetches the server list once, in the background: the service's API, then
// the fallback host, then the copy built into the resources. Owns the
// records for the rest of the run and answers lookups over them.
class GetServerList : public QThread
{
    Q_OBJECT
public:
    explicit GetServerList(QObject *parent = nullptr);
    ~GetServerList() override;

    // One web attempt; empties the list first.
    bool getServerListFrom(const QString &url);
    // The built-in ":/serverlist.json".
    bool getServerListFromDefault();
    // Appends one record per element. A document that is not an array
    // leaves the list as it was; an element that is not an object empties it.
    bool parseServerList(const QByteArray &json);

    // Valid after serversReceived(); the pointers live as long as this object.
    const QVector<ServerInfo *> &servers() const { return m_servers; }
    // The list came from the program's own copy: the service did not answer
    // in time, and the list may be outdated. Read after serversReceived().
    bool usedBuiltInList() const { return m_builtIn; }

    // How long each web source may take before the next one is tried.
    static constexpr int kSourceDeadlineMs = 3500;

    ServerInfo *findServer(const QString &hostname) const;           // exact, case-sensitive
    ServerInfo *findFirstServer(int protocols, int topologies) const;  // both masks non-zero
    bool hasServer(const QString &hostname, int protocols, int topologies) const;
    // Protocol code -> topology codes, in list order, duplicates kept.
    QMap<int, QList<int>> protocolTopologies() const;

signals:
    void serversReceived();
    void error(QString str);   // always empty: no source gave a list

protected:
    void run() override;

private:
    void clearServers();

    QVector<ServerInfo *> m_servers;
    bool m_builtIn = false;
};
