#pragma once
#include "localsite.h"

#include <QLocalServer>
#include <QTemporaryDir>

// What a MainWindow needs around it to start for real in a test: settings
// isolated in a private folder, the local service site behind every service
// address, a helper socket that answers (so the helper counts as running),
// and no update offer or connect on start. One per test process, made
// before anything touches QSettings.
class StartupFixture
{
public:
    // Three servers on loopback addresses, so the first ping pass stays on
    // this machine: Orion 127.0.0.21 (Shared, Public; every protocol), Vega
    // 127.0.0.22 (Shared, Dedicated), Lyra 127.0.0.23 (Modulating).
    static const char kLoopbackServers[];

    bool start(QString *error);

    // Before each start: every endpoint back to normal, the server list and
    // its fallback answering serverList, and no stored package, so the start
    // fetches the package again.
    void prepareStart(const QByteArray &serverList = kLoopbackServers);

    LocalSite &site() { return m_site; }
    // The private folder (settings, helper socket); free for a test's files.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    LocalSite m_site;
    QLocalServer m_helper;
};
