#pragma once
#include "configindex.h"
#include "ovpnconfig.h"

#include <QList>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

// The configurations, once per start: the package update (packageupdate.h),
// then the stored (or built-in) package unpacked into a private temporary
// folder (packagearchive.h), its .ovpn files named by the scheme of
// configfilename.h and held in a ConfigIndex (configindex.h), which answers
// the queries below. run() is the worker thread; the queries are called from
// the GUI thread after configsReceived().
class OVPNConfigs : public QThread
{
    Q_OBJECT
public:
    explicit OVPNConfigs(QObject *parent = nullptr);
    ~OVPNConfigs() override;

    QString appVersion() const { return m_appVersion; }
    QString appAddress() const { return m_appAddress; }

    // "Mask" arguments (topologies) match when (entry AND mask) != 0; all
    // other arguments compare equal. Where several entries match, the first
    // in list order decides. Port -1 means "any" where noted.

    // Port must match exactly (-1 matches nothing); empty when none.
    QString configPath(const QString &hostname, int transport, int topologies, int port) const;
    // "256 BIT", "128 BIT" or empty, from the first cipher line of the first
    // readable matching file that has one. The English text: shown through
    // OVPNConfigs::tr().
    QString cipherLabel(const QString &hostname, int transport, int topology, int port) const;
    // Port -1 any; a null text when none.
    QString firstConfigHostname(int topologies, int transport, int port) const;
    // Distinct values, ascending.
    QList<int> transportsForTopology(int topology) const;
    QList<int> portsForTopology(int topology, int transport) const;
    QList<int> portsForServer(const QString &hostname, int transport, int topology) const; // never 53
    // Port -1 any.
    bool hasConfig(const QString &hostname, int transport, int topologies, int port) const;
    bool hasConfigExact(const QString &hostname, int transport, int topology, int port) const;

    // Parses "<hostname> [words] <Topology> <UDP|TCP> <port>.ovpn" (configfilename.h).
    static bool parseConfigFileName(const QString &name, OVPNConfig &config, QString *why = nullptr);

    const QVector<OVPNConfig> &configs() const { return m_index.configs(); }
    // Replaces the list (and its hostname index); for tools and tests.
    void setConfigs(const QVector<OVPNConfig> &configs);
    // The private folder the package is unpacked into; empty if unavailable.
    QString tempPath() const;

    // The steps of run(), callable on their own. checkVersion() stores a
    // newer package when there is one; the other two emit error() and
    // return false on failure, or end in configsReceived().
    void checkVersion();
    bool unpackConfigs();
    bool collectConfigs();

signals:
    void configsReceived();
    void error(QString str);

protected:
    void run() override;

private:
    bool unpackPackage(const QByteArray &package);

    QTemporaryDir m_tempDir;
    ConfigIndex m_index;
    QString m_appVersion;
    QString m_appAddress;
};
