#include "getserverlist.h"

#include "settings/serviceendpoints.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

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
    qDebug().noquote() << "getServerListFrom: " + url;
    clearServers();

    QNetworkAccessManager manager;
    QEventLoop loop;
    connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    // Redirects are not followed (Qt 5's default): a redirect's body is not
    // a server list and fails the parse below.
    QNetworkReply *reply = manager.get(ServiceEndpoints::request(QUrl::fromUserInput(url)));
    if (!reply->isFinished())
        loop.exec();
    bool ok = false;
    if (reply->error() == QNetworkReply::NoError)
        ok = parseServerList(reply->readAll());
    else
        qDebug().noquote() << "getServerListFrom failed:" << reply->errorString();
    delete reply;
    return ok;
}

bool GetServerList::getServerListFromDefault()
{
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
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray())
        return false;
    const QJsonArray array = doc.array();
    m_servers.reserve(m_servers.size() + array.size());
    for (const QJsonValue &value : array) {
        if (!value.isObject()) {
            clearServers();
            return false;
        }
        const QJsonObject o = value.toObject();
        // toString() gives an empty text for a missing key or a non-string.
        auto *s = new ServerInfo;
        s->hostname = o.value(QLatin1String("hostname")).toString();
        s->name = o.value(QLatin1String("name")).toString();
        s->ipaddress = o.value(QLatin1String("ipaddress")).toString();
        s->location = o.value(QLatin1String("location")).toString();
        s->setTopologies(o.value(QLatin1String("topology")).toString());
        s->setProtocols(o.value(QLatin1String("protocol")).toString());
        s->region = o.value(QLatin1String("region")).toString();
        s->countryName = o.value(QLatin1String("countryName")).toString();
        s->countryCode = o.value(QLatin1String("countryCode")).toString();
        m_servers.append(s);
    }
    return true;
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
    static const int bits[] = {1, 2, 4, 8};
    QMap<int, QList<int>> map;
    for (const ServerInfo *s : m_servers) {
        for (int p : bits) {
            if (!(s->protocols & p))
                continue;
            QList<int> &topologies = map[p];
            for (int t : bits) {
                if (s->topologies & t)
                    topologies.append(t);
            }
        }
    }
    return map;
}
