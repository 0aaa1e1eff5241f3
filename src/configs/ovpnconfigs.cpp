/*
 * Prepares the server configurations on a worker thread and then answers queries about them. After
 * the update check, unpackConfigs() picks a package, unpackPackage() extracts it and
 * collectConfigs() turns the files into index entries; each calls the next, and a failure ends the
 * chain with error(). The index and the version fields are shared with the querying thread without
 * a lock, so queries belong after configsReceived().
 */
#include "ovpnconfigs.h"

#include "configfilename.h"
#include "packagearchive.h"
#include "packageupdate.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTextStream>
#include <algorithm>

namespace {

// Only marked for translation here; tr() looks it up where unpackPackage() and collectConfigs()
// emit it.
const char kWrongConfiguration[] = QT_TRANSLATE_NOOP("OVPNConfigs", "Wrong configuration for servers. Please contact support.");

} // namespace

OVPNConfigs::OVPNConfigs(QObject *parent)
    : QThread(parent)
{
}

OVPNConfigs::~OVPNConfigs()
{
    // run() uses the members, which are destroyed after this body, so the thread has to end first.
    // If it was never started, wait() returns at once.
    wait();
}

QString OVPNConfigs::tempPath() const
{
    return m_tempDir.isValid() ? m_tempDir.path() : QString();
}

void OVPNConfigs::run()
{
    if (!m_tempDir.isValid()) {
        emit error(tr("Can't create temprary directory"));
        return;
    }
    qDebug().noquote() << m_tempDir.path();
    // Goes first because it may store a newer package, which unpackConfigs() then reads. Its
    // outcome doesn't stop the run: the package at hand is unpacked either way.
    checkVersion();
    unpackConfigs();
}

void OVPNConfigs::checkVersion()
{
    // Whatever the outcome (logged there), the offer of a newer program
    // stands as far as the document gave it.
    const PackageUpdate::Result update = PackageUpdate::run();
    m_appVersion = update.appVersion;
    m_appAddress = update.appAddress;
}

bool OVPNConfigs::unpackConfigs()
{
    // A missing setting reads as an empty array, so it leads to the built-in package just as an
    // empty one does.
    QByteArray package = QSettings().value(QStringLiteral("configsData")).toByteArray();
    if (package.isEmpty()) {
        QFile builtIn(QStringLiteral(":/Windows-b.tar.gz"));
        if (!builtIn.open(QIODevice::ReadOnly)) {
            emit error(tr("Error with code 10. Please contact support"));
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
        // The enclosing block closes the file, and so flushes it, before the extractor opens it by
        // name.
        QFile file(archivePath);
        if (!m_tempDir.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(package) != package.size()) {
            emit error(tr("Can't create temp file"));
            return false;
        }
    }
    qDebug().noquote() << m_tempDir.path();

    QString detail;
    const PackageArchive::Result result = PackageArchive::extract(archivePath, m_tempDir.path(), &detail);
    QFile::remove(archivePath);
    switch (result) {
    case PackageArchive::Result::GzipUnavailable:
        emit error(tr("gzip error (not found or error)"));
        return false;
    case PackageArchive::Result::TarUnavailable:
        emit error(tr("tar error (not found or error)"));
        return false;
    case PackageArchive::Result::Unsafe:
        qDebug().noquote() << "configuration package:" << detail;
        emit error(tr(kWrongConfiguration));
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
    // Cleared first, so that a failure below leaves an empty list, not the previous one. New
    // entries gather in found and reach the index only when every file has passed.
    m_index.setConfigs({});
    const QString root = tempPath();
    const QDir rootDir(root);
    QVector<OVPNConfig> found;
    if (!root.isEmpty()) {
        // A leading dot hides nothing on Windows, so it hides nothing here.
        QDirIterator it(root, {QStringLiteral("*.ovpn")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Relative to the root, "Europe/France/x.ovpn" gives three parts: region, country and
            // file name.
            const QStringList parts = rootDir.relativeFilePath(path).split(QLatin1Char('/'));
            OVPNConfig config;
            QString why;
            if (parts.size() != 3)
                why = QStringLiteral("not at region/country/file");
            // The size is tested again so that parts.at(2) is reached only when it exists. One
            // refused file ends the whole collection.
            if (parts.size() != 3 || !parseConfigFileName(parts.at(2), config, &why)) {
                qDebug().noquote() << "configuration file refused," << why + QLatin1Char(':') << path;
                emit error(tr(kWrongConfiguration));
                return false;
            }
            config.region = parts.at(0);
            config.country = parts.at(1);
            config.path = path;
            found.append(config);
        }
    }
    m_index.setConfigs(std::move(found));
    // Also reached when no .ovpn file was found; the list is then empty.
    emit configsReceived();
    return true;
}

bool OVPNConfigs::parseConfigFileName(const QString &name, OVPNConfig &config, QString *why)
{
    return ConfigFileName::parse(name, config, why);
}

void OVPNConfigs::setConfigs(const QVector<OVPNConfig> &configs)
{
    m_index.setConfigs(configs);
}

QString OVPNConfigs::configPath(const QString &hostname, int transport, int topologies, int port) const
{
    // ConfigMatch would take kAny as "any port", but a path is wanted for one definite port only.
    if (port == ConfigMatch::kAny)
        return QString();
    // The braces fill ConfigMatch in its field order: transport, topologies, exactTopology, port.
    // With false the topology is a mask: mask 6 accepts entries with code 2 or 4.
    const OVPNConfig *c = m_index.first(hostname, {transport, topologies, false, port});
    return c ? c->path : QString();
}

QString OVPNConfigs::cipherLabel(const QString &hostname, int transport, int topology, int port) const
{
    if (port == ConfigMatch::kAny)
        return QString();
    QString label;
    m_index.forEach(hostname, {transport, topology, true, port}, [&](const OVPNConfig &c) {
        QFile file(c.path);
        // In this visitor false means "go on to the next matching file", so an unreadable file is
        // passed over.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        QTextStream in(&file);
        QString line;
        while (in.readLineInto(&line)) {
            // The word counts anywhere in the line and in any case, so an option such as
            // "data-ciphers" matches too.
            if (!line.contains(QLatin1String("cipher"), Qt::CaseInsensitive))
                continue;
            if (line.contains(QLatin1String("256")))
                label = QString::fromLatin1(QT_TRANSLATE_NOOP("OVPNConfigs", "256 BIT"));
            else if (line.contains(QLatin1String("128")))
                label = QString::fromLatin1(QT_TRANSLATE_NOOP("OVPNConfigs", "128 BIT"));
            // The first cipher line decides, even if it names neither size; the label is then
            // empty and no other file is read.
            return true;
        }
        return false;   // no cipher line: try the next matching file
    });
    return label;
}

QString OVPNConfigs::firstConfigHostname(int topologies, int transport, int port) const
{
    // No hostname is given, so this scans the list from its start.
    const OVPNConfig *c = m_index.first(ConfigMatch{transport, topologies, false, port});
    return c ? c->hostname : QString();
}

QList<int> OVPNConfigs::transportsForTopology(int topology) const
{
    return m_index.transports({ConfigMatch::kAny, topology, true, ConfigMatch::kAny});
}

QList<int> OVPNConfigs::portsForTopology(int topology, int transport) const
{
    return m_index.ports({transport, topology, true, ConfigMatch::kAny});
}

QList<int> OVPNConfigs::portsForServer(const QString &hostname, int transport, int topology) const
{
    QList<int> result;
    m_index.forEach(hostname, {transport, topology, true, ConfigMatch::kAny}, [&](const OVPNConfig &c) {
        // Port 53 is never offered for a server: it is the resolver's.
        if (c.port != 53 && !result.contains(c.port))
            result.append(c.port);
        // Never stops the walk, since the ports of all matching entries are wanted.
        return false;
    });
    std::sort(result.begin(), result.end());
    return result;
}

bool OVPNConfigs::hasConfig(const QString &hostname, int transport, int topologies, int port) const
{
    // Unlike in configPath(), kAny is passed on here and accepts any port.
    return m_index.first(hostname, {transport, topologies, false, port}) != nullptr;
}

bool OVPNConfigs::hasConfigExact(const QString &hostname, int transport, int topology, int port) const
{
    return m_index.first(hostname, {transport, topology, true, port}) != nullptr;
}
