#include "getserverlist.h"

#include "serverlistparser.h"
#include "settings/blockingrequest.h"
#include "settings/serviceendpoints.h"

#include <QDebug>
#include <QFile>

GetServerList::GetServerList(QObject *parent)
    : QThread(parent)
{
}

GetServerList::~GetServerList()
{
    wait();
    clearServers();
}

void GetServerList::clearServers()
{
    qDeleteAll(m_servers);
    m_servers.clear();
}

void GetServerList::run()
{
    if (getServerListFrom(ServiceEndpoints::serverListUrl().toString())
        || getServerListFrom(ServiceEndpoints::fallbackServerListUrl().toString())
        || getServerListFromDefault()) {
        emit serversReceived();
        return;
    }
    emit error(QString());
}

bool GetServerList::getServerListFrom(const QString &url)
{
    m_builtIn = false;
    qDebug().noquote() << "getServerListFrom: " + url;
    clearServers();

    // Redirects are not followed: a redirect's body is not a server list and
    // fails the parse below.
    // Tolerant parsing of an address, never a guess: fromUserInput would
    // turn a bare path into a local file.
    // Both web sources together stay well inside the time a user waits at
    // the splash; the built-in list follows at once.
    BlockingRequest::Options options;
    options.deadlineMs = kSourceDeadlineMs;
    options.maxBodyBytes = ServerListParser::kMaxDocumentBytes;
    const BlockingRequest::Answer answer = BlockingRequest::get(QUrl(url, QUrl::TolerantMode), options);
    if (!answer.ok()) {
        qDebug().noquote() << "getServerListFrom failed:" << answer.error;
        return false;
    }
    return parseServerList(answer.body);
}

bool GetServerList::getServerListFromDefault()
{
    m_builtIn = true;
    qDebug() << "getServerListFrom: Default";
    QFile file(QStringLiteral(":/serverlist.json"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray json = file.readAll();
    file.close();
    return parseServerList(json);
}

bool GetServerList::parseServerList(const QByteArray &json)
{
    // Missing keys and values that are not strings give empty texts.
    switch (ServerListParser::parse(json, &m_servers)) {
    case ServerListParser::Result::Accepted:
        return true;
    case ServerListParser::Result::NonObject:
        clearServers();
        return false;
    case ServerListParser::Result::NotAnArray:
        break;
    }
    return false;
}

ServerInfo *GetServerList::findServer(const QString &hostname) const
{
    for (ServerInfo *s : m_servers) {
        if (s->hostname == hostname)
            return s;
    }
    return nullptr;
}

ServerInfo *GetServerList::findFirstServer(int protocols, int topologies) const
{
    for (ServerInfo *s : m_servers) {
        if ((s->protocols & protocols) && (s->topologies & topologies))
            return s;
    }
    return nullptr;
}

bool GetServerList::hasServer(const QString &hostname, int protocols, int topologies) const
{
    for (ServerInfo *s : m_servers) {
        if (s->hostname == hostname && (s->protocols & protocols) && (s->topologies & topologies))
            return true;
    }
    return false;
}

QMap<int, QList<int>> GetServerList::protocolTopologies() const
{
    QMap<int, QList<int>> map;
    for (const ServerInfo *s : m_servers) {
        for (const codes::ProtocolText &p : codes::kProtocols) {
            if (!(s->protocols & p.code))
                continue;
            QList<int> &topologies = map[p.code];
            for (const codes::TopologyText &t : codes::kTopologies) {
                if (s->topologies & t.code)
                    topologies.append(t.code);
            }
        }
    }
    return map;
}
