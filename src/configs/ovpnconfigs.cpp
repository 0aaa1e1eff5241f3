#include "ovpnconfigs.h"

#include "packagearchive.h"
#include "settings/codes.h"
#include "settings/serviceendpoints.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTextStream>
#include <algorithm>
#include <memory>

namespace {

const char kWrongConfiguration[] = "Wrong configuration for servers. Please contact support.";

struct ReplyDeleter
{
    void operator()(QNetworkReply *r) const { delete r; }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// One GET with its own event loop, in the calling thread.
ReplyPtr fetch(QNetworkAccessManager &manager, const QUrl &url)
{
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    ReplyPtr reply(manager.get(ServiceEndpoints::request(url)));
    if (!reply->isFinished())
        loop.exec();
    return reply;
}

// The element's text when the tag occurs exactly once in the document.
bool uniqueText(const QDomDocument &doc, const char *tag, QString *text)
{
    const QDomNodeList nodes = doc.elementsByTagName(QLatin1String(tag));
    if (nodes.count() != 1)
        return false;
    *text = nodes.at(0).toElement().text();
    return true;
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

QList<int> ascending(QList<int> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

} // namespace

OVPNConfigs::OVPNConfigs(QObject *parent)
    : QThread(parent)
{
}

OVPNConfigs::~OVPNConfigs()
{
    wait();
}

QString OVPNConfigs::tempPath() const
{
    return m_tempDir.isValid() ? m_tempDir.path() : QString();
}

void OVPNConfigs::run()
{
    if (!m_tempDir.isValid()) {
        emit error(QStringLiteral("Can't create temprary directory"));
        return;
    }
    qDebug().noquote() << m_tempDir.path();
    checkVersion();
    unpackConfigs();
}

void OVPNConfigs::checkVersion()
{
    QNetworkAccessManager manager;
    ReplyPtr reply = fetch(manager, ServiceEndpoints::versionDocumentUrl());
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "version document:" << reply->errorString();
        return;
    }
    QDomDocument doc;
    if (!doc.setContent(reply->readAll()))
        return;
    QString versionText, packageAddress;
    if (!uniqueText(doc, "version", &versionText) || !uniqueText(doc, "appver", &m_appVersion)
        || !uniqueText(doc, "appAddress", &m_appAddress))
        return;

    QSettings settings;
    const int stored = settings.value(QStringLiteral("configsVer"), 1).toInt();
    bool isNumber = false;
    const int version = versionText.toInt(&isNumber, 10);
    if (isNumber && version <= stored)
        return;
    if (!uniqueText(doc, "packageAddress", &packageAddress))
        return;

    const QUrl packageUrl(packageAddress);
    // The address comes from the network: it may name a web address, never
    // a local file or resource.
    if (!isWebAddress(packageUrl)) {
        qDebug().noquote() << "package download: not a web address:" << packageAddress;
        return;
    }
    reply = fetch(manager, packageUrl);
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "package download:" << reply->errorString();
        return;
    }
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!target.isEmpty()) {
        const QUrl next = reply->url().resolved(target);
        // The package decides which servers we trust: never let a redirect
        // take it off TLS.
        if (packageUrl.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
            qDebug().noquote() << "package download: refused redirect to" << next.toString();
            return;
        }
        reply = fetch(manager, next);   // one hop only
        if (reply->error() != QNetworkReply::NoError) {
            qDebug().noquote() << "package download:" << reply->errorString();
            return;
        }
    }
    const QByteArray package = reply->readAll();
    // A body that is not a package (an error page, a second redirect, a cut
    // transfer) must not replace the package that works.
    QString why;
    if (!PackageArchive::isPackage(package, &why)) {
        qDebug().noquote() << "package download: not a configuration package:" << why;
        return;
    }
    settings.setValue(QStringLiteral("configsData"), package);
    settings.setValue(QStringLiteral("configsVer"), isNumber ? version : 0);
    settings.sync();
}

bool OVPNConfigs::unpackConfigs()
{
    QByteArray package = QSettings().value(QStringLiteral("configsData")).toByteArray();
    if (package.isEmpty()) {
        QFile builtIn(QStringLiteral(":/Windows-b.tar.gz"));
        if (!builtIn.open(QIODevice::ReadOnly)) {
            emit error(QStringLiteral("Error with code 10. Please contact support"));
            return false;
        }
        package = builtIn.readAll();
    }
    return unpackPackage(package);
}

bool OVPNConfigs::unpackPackage(const QByteArray &package)
{
    const QString archivePath = m_tempDir.filePath(QStringLiteral("servers.tar.gz"));
    {
        QFile file(archivePath);
        if (!m_tempDir.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(package) != package.size()) {
            emit error(QStringLiteral("Can't create temp file"));
            return false;
        }
    }
    qDebug().noquote() << m_tempDir.path();

    QString detail;
    const PackageArchive::Result result = PackageArchive::extract(archivePath, m_tempDir.path(), &detail);
    QFile::remove(archivePath);
    switch (result) {
    case PackageArchive::Result::GzipUnavailable:
        emit error(QStringLiteral("gzip error (not found or error)"));
        return false;
    case PackageArchive::Result::TarUnavailable:
        emit error(QStringLiteral("tar error (not found or error)"));
        return false;
    case PackageArchive::Result::Unsafe:
        qDebug().noquote() << "configuration package:" << detail;
        emit error(QString::fromLatin1(kWrongConfiguration));
        return false;
    case PackageArchive::Result::Extracted:
        // A damaged archive lists what it held up to the damage.
        if (!detail.isEmpty())
            qDebug().noquote() << "configuration package:" << detail;
        break;
    }
    return collectConfigs();
}

bool OVPNConfigs::collectConfigs()
{
    m_configs.clear();
    const QString root = tempPath();
    const QDir rootDir(root);
    QVector<OVPNConfig> found;
    if (!root.isEmpty()) {
        // A leading dot hides nothing on Windows, so it hides nothing here.
        QDirIterator it(root, {QStringLiteral("*.ovpn")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QStringList parts = rootDir.relativeFilePath(path).split(QLatin1Char('/'));
            OVPNConfig config;
            if (parts.size() != 3 || !parseConfigFileName(parts.at(2), config)) {
                qDebug().noquote() << "configuration file out of place or badly named:" << path;
                rebuildIndex();
                emit error(QString::fromLatin1(kWrongConfiguration));
                return false;
            }
            config.region = parts.at(0);
            config.country = parts.at(1);
            config.path = path;
            found.append(config);
        }
    }
    m_configs = std::move(found);
    rebuildIndex();
    emit configsReceived();
    return true;
}

bool OVPNConfigs::parseConfigFileName(const QString &name, OVPNConfig &config)
{
    auto has = [&](const QString &word) { return name.contains(word, Qt::CaseInsensitive); };
    int topology = 0;
    for (const codes::TopologyText &t : codes::kTopologies) {
        if (has(QLatin1String(t.fileWord))) {
            topology = t.code;
            break;
        }
    }
    if (!topology)
        return false;

    int transport = 0;
    for (const codes::TransportText &t : codes::kTransports) {
        if (has(QLatin1Char(' ') + QLatin1String(t.text) + QLatin1Char(' '))) {
            transport = t.code;
            break;
        }
    }
    if (!transport)
        return false;

    const int lastBlank = name.lastIndexOf(QLatin1Char(' '));
    if (lastBlank < 0)
        return false;
    const QString rest = name.mid(lastBlank + 1);
    if (!rest.endsWith(QLatin1String(".ovpn"), Qt::CaseInsensitive))
        return false;
    bool ok = false;
    const int port = rest.chopped(5).toInt(&ok, 10);
    if (!ok)
        return false;

    config.topology = topology;
    config.transport = transport;
    config.hostname = name.left(name.indexOf(QLatin1Char(' ')));
    config.port = port;
    return true;
}

void OVPNConfigs::setConfigs(const QVector<OVPNConfig> &configs)
{
    m_configs = configs;
    rebuildIndex();
}

void OVPNConfigs::rebuildIndex()
{
    m_byHostname.clear();
    m_byHostname.reserve(m_configs.size());
    for (int i = 0; i < m_configs.size(); ++i)
        m_byHostname[m_configs.at(i).hostname].append(i);
}

template<typename Pred>
bool OVPNConfigs::anyOf(const QString &hostname, Pred pred) const
{
    const auto it = m_byHostname.constFind(hostname);
    if (it == m_byHostname.constEnd())
        return false;
    for (int i : it.value()) {
        if (pred(m_configs.at(i)))
            return true;
    }
    return false;
}

QString OVPNConfigs::configPath(const QString &hostname, int transport, int topologies, int port) const
{
    if (port == -1)
        return QString();
    QString path;
    anyOf(hostname, [&](const OVPNConfig &c) {
        if ((c.topology & topologies) && c.transport == transport && c.port == port) {
            path = c.path;
            return true;
        }
        return false;
    });
    return path;
}

QString OVPNConfigs::cipherLabel(const QString &hostname, int transport, int topology, int port) const
{
    QString label;
    anyOf(hostname, [&](const OVPNConfig &c) {
        if (c.topology != topology || c.transport != transport || c.port != port)
            return false;
        QFile file(c.path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        QTextStream in(&file);
        QString line;
        while (in.readLineInto(&line)) {
            if (!line.contains(QLatin1String("cipher"), Qt::CaseInsensitive))
                continue;
            if (line.contains(QLatin1String("256")))
                label = QStringLiteral("256 BIT");
            else if (line.contains(QLatin1String("128")))
                label = QStringLiteral("128 BIT");
            return true;
        }
        return false;   // no cipher line: try the next matching file
    });
    return label;
}

QString OVPNConfigs::firstConfigHostname(int topologies, int transport, int port) const
{
    for (const OVPNConfig &c : m_configs) {
        if ((c.topology & topologies) && c.transport == transport && (port == -1 || c.port == port))
            return c.hostname;
    }
    return QString();
}

QList<int> OVPNConfigs::transportsForTopology(int topology) const
{
    QList<int> result;
    for (const OVPNConfig &c : m_configs) {
        if (c.topology == topology && !result.contains(c.transport))
            result.append(c.transport);
    }
    return ascending(result);
}

QList<int> OVPNConfigs::portsForTopology(int topology, int transport) const
{
    QList<int> result;
    for (const OVPNConfig &c : m_configs) {
        if (c.topology == topology && c.transport == transport && !result.contains(c.port))
            result.append(c.port);
    }
    return ascending(result);
}

QList<int> OVPNConfigs::portsForServer(const QString &hostname, int transport, int topology) const
{
    QList<int> result;
    anyOf(hostname, [&](const OVPNConfig &c) {
        if (c.topology == topology && c.transport == transport && c.port != 53 && !result.contains(c.port))
            result.append(c.port);
        return false;
    });
    return ascending(result);
}

bool OVPNConfigs::hasConfig(const QString &hostname, int transport, int topologies, int port) const
{
    return anyOf(hostname, [&](const OVPNConfig &c) {
        return (c.topology & topologies) && c.transport == transport && (port == -1 || c.port == port);
    });
}

bool OVPNConfigs::hasConfigExact(const QString &hostname, int transport, int topology, int port) const
{
    return anyOf(hostname, [&](const OVPNConfig &c) {
        return c.topology == topology && c.transport == transport && (port == -1 || c.port == port);
    });
}
