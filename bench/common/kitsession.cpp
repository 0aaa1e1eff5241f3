/*
 * Brings up everything a benchmark session needs in a fixed order: the namespace check, isolated
 * settings, the kit's server and helper, the local site with its content, then the options. A step
 * that fails ends the start there, so the options hold the kit's account only after Ready.
 */
#include "kitsession.h"

#include "settings/options.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

KitSession::Start KitSession::start(const char *bench, const std::function<QByteArray(const QByteArray &)> &serverList)
{
    QString why;
    if (!testenv::canUseNetns(&why)) {
        std::printf("%s: skipped: %s\n", bench, qPrintable(why));
        return Start::Skipped;
    }
    // Comes before the first use of Options here, so the values set below go to the isolated home.
    testenv::isolateSettings(m_home);
    // The chain stops at the first step that fails; later ones are not tried.
    if (!m_kit.up(&why) || !m_kit.startHelper(&why) || !m_site.start(&why)) {
        std::fprintf(stderr, "%s: %s\n", bench, qPrintable(why));
        return Start::Failed;
    }
    m_site.useForServices();
    QFile list(m_kit.value("SERVERLIST")), package(m_kit.value("PACKAGE"));
    if (!list.open(QIODevice::ReadOnly) || !package.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: the kit's server list or package cannot be read\n", bench);
        return Start::Failed;
    }
    const QByteArray kitList = list.readAll();
    // An empty std::function tests false, and the kit's list is then served unchanged.
    m_site.setContent("serverlist", serverList ? serverList(kitList) : kitList);
    m_site.setContent("package", package.readAll());

    QCoreApplication::setOrganizationName("VorlenVPN");
    QCoreApplication::setApplicationName("VorlenVPN");
    Options &o = Options::instance();
    o.setUsername("vorlen");
    o.setPassword("kitpass");
    o.setSelectedServer({"Kestrel", -1});
    o.setAutoReconnect(false);
    o.setCheckUpdate(false);
    o.setConnectOnStart(false);
    return Start::Ready;
}

void KitSession::stop()
{
    m_site.stop();
    m_kit.down();
}
