/*
 * Builds the surroundings of a main window in a fixed order: private settings first, then the
 * local site, then the helper socket and its environment variable, and last the options and site
 * content. start() runs this once and ends with prepareStart(), which a test can call again to
 * return to a first-start state.
 */
#include "support/startupfixture.h"

#include "settings/options.h"
#include "support/testenv.h"

#include <QFile>
#include <QSettings>

const char StartupFixture::kLoopbackServers[] = R"([
 {"hostname": "Orion", "name": "orion.vorlenvpn.example", "ipaddress": "127.0.0.21",
  "location": "Amsterdam", "topology": "Shared,Public", "protocol": "OpenVPN,L2TP,SSTP,PPTP",
  "region": "European Union", "countryName": "Netherlands", "countryCode": "NL"},
 {"hostname": "Vega", "name": "vega.vorlenvpn.example", "ipaddress": "127.0.0.22",
  "location": "Chicago", "topology": "Shared,Dedicated", "protocol": "OpenVPN",
  "region": "North America", "countryName": "United States", "countryCode": "US"},
 {"hostname": "Lyra", "name": "lyra.vorlenvpn.example", "ipaddress": "127.0.0.23",
  "location": "Tokyo", "topology": "Modulating", "protocol": "OpenVPN,PPTP",
  "region": "Asia", "countryName": "Japan", "countryCode": "JP"}
])";

bool StartupFixture::start(QString *error)
{
    // Comes before the Options calls and QSettings use below, which would otherwise work on the
    // user's own settings.
    testenv::isolateSettings(m_dir);
    if (!m_site.start(error))
        return false;
    m_site.useForServices();
    const QString socket = m_dir.filePath(QStringLiteral("helper.sock"));
    // Nothing here handles the connections; a listening socket is enough for a client to connect.
    if (!m_helper.listen(socket)) {
        *error = QStringLiteral("helper socket: ") + m_helper.errorString();
        return false;
    }
    qputenv("VORLENVPN_HELPER_SOCKET", QFile::encodeName(socket));
    Options::instance().setCheckUpdate(false);
    Options::instance().setConnectOnStart(false);
    prepareStart();
    return true;
}

void StartupFixture::prepareStart(const QByteArray &serverList)
{
    m_site.reset();
    m_site.setContent(QStringLiteral("serverlist"), serverList);
    // The same list on both endpoints, so falling back does not change which servers appear.
    m_site.setContent(QStringLiteral("fallback"), serverList);
    QSettings().remove(QStringLiteral("configsVer"));
    QSettings().remove(QStringLiteral("configsData"));
}
