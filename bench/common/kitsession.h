#pragma once
// What the benchmarks that drive the main window against real OpenVPN
// share: the settings isolated, the kit's server and its helper up, the
// local site as the service (the kit's server list and package), and the
// kit's user signed in to its server. The protections and the rest of the
// options are each benchmark's own.
#include "localsite.h"
#include "support/kitfixture.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <functional>

class KitSession
{
public:
    enum class Start { Ready, Skipped, Failed };

    // Says on stdout why it skipped (no root or namespaces), on stderr why
    // it failed, each line after `bench`. serverList turns the kit's list
    // into the one the site serves; without it the kit's is served.
    Start start(const char *bench, const std::function<QByteArray(const QByteArray &)> &serverList = {});
    // The site, then the kit (the destructors would too, later).
    void stop();

    KitFixture &kit() { return m_kit; }

private:
    QTemporaryDir m_home;
    KitFixture m_kit;
    LocalSite m_site;
};
