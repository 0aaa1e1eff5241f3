/*
 * Runs OVPNConfigs against a local site and checks which package it ends up with: the downloaded,
 * the stored or the built-in one. Each test prepares the settings and the site's version document,
 * lets runOnce carry out one complete update, then looks at the settings, the request count and
 * the host names. Each source has its own recognisable hosts or size, so the names tell where the
 * package came from. The settings and the site are shared by all tests, and init resets both
 * before each data row.
 */
#include "configs/ovpnconfigs.h"
#include "configs/packagearchive.h"
#include "configs/versiondocument.h"

#include "localsite.h"
#include "packagebuilder.h"
#include "testenv.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

// Lets a site mode be used as a data column in downloadFailures_data.
Q_DECLARE_METATYPE(LocalSite::Mode)

namespace {

// Serves both as the default address in versionDocument and as the key for counting requests, so
// it has to be the path where the site offers its package.
const char kPackagePath[] = "/vorlenvpn-configs/Windows-b.tar.gz";

// Writes the document the site serves. A null version leaves the element out, whereas an empty
// string would write an empty element. An empty packageAddress stands for the site's own package.
QByteArray versionDocument(const QString &base, const QString &version, bool appAddress = true,
                           const QString &packageAddress = QString())
{
    QByteArray doc = "<?xml version=\"1.0\"?>\n<vorlenvpn>\n";
    if (!version.isNull())
        doc += "  <version>" + version.toUtf8() + "</version>\n";
    doc += "  <appver>1.13</appver>\n";
    if (appAddress)
        doc += "  <appAddress>" + base.toUtf8() + "/downloads/VorlenVPNInstaller.exe</appAddress>\n";
    doc += "  <packageAddress>" + (packageAddress.isEmpty() ? base + kPackagePath : packageAddress).toUtf8()
           + "</packageAddress>\n</vorlenvpn>\n";
    return doc;
}

// A stored package different from both the site's and the built-in one.
QByteArray storedPackage()
{
    return buildPackage({ovpnFile("Europe/Iceland/Stored IS Shared UDP 1194.ovpn")});
}

// Reduces the configurations to a sorted list of distinct hosts, so comparisons depend neither on
// their order nor on how many configurations a host has.
QStringList hostnames(const OVPNConfigs &configs)
{
    QStringList names;
    for (const OVPNConfig &c : configs.configs())
        names << c.hostname;
    names.removeDuplicates();
    names.sort();
    return names;
}

} // namespace

// The version document, the download rules and what ends up stored, against
// the local HTTPS site. The site's package holds Lyra, Orion and Vega.
class TestConfigsUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void versionRules_data();
    void versionRules();
    void nonNumericVersionDownloadsEveryTime();
    void downloadFailures_data();
    void downloadFailures();
    void noNetworkUsesBuiltIn();

private:
    bool runOnce(OVPNConfigs &configs);
    LocalSite m_site;
    QTemporaryDir m_settingsDir;
};

// The settings are redirected before anything opens QSettings. The organization and application
// names are needed because the tests use QSettings without arguments.
void TestConfigsUpdate::initTestCase()
{
    testenv::isolateSettings(m_settingsDir);
    QCoreApplication::setOrganizationName("VorlenVPN");
    QCoreApplication::setApplicationName("VorlenVPN");
    QString why;
    QVERIFY2(m_site.start(&why), qPrintable(why));
    m_site.useForServices();
    // Keeps the row with a hanging package short: the request gives up after 700 ms, long before
    // the 20 seconds set in init are over.
    qputenv("VORLENVPN_REQUEST_TIMEOUT_MS", "700");
}

// QtTest calls this before each data row, so no row sees the version, package or site mode left by
// the one before.
void TestConfigsUpdate::init()
{
    m_site.reset();
    m_site.setSlowSeconds(20);
    QSettings().clear();
}

// Does one update from start to end. It returns true only if the configurations arrived exactly
// once without an error signal, and false also when the 20 seconds run out. The spies are created
// before start() so that no early signal is missed.
bool TestConfigsUpdate::runOnce(OVPNConfigs &configs)
{
    QSignalSpy received(&configs, &OVPNConfigs::configsReceived);
    QSignalSpy failed(&configs, &OVPNConfigs::error);
    configs.start();
    if (!configs.wait(20000))
        return false;
    return received.count() == 1 && failed.isEmpty();
}

void TestConfigsUpdate::versionRules_data()
{
    QTest::addColumn<QVariant>("storedVer");     // invalid: key absent
    QTest::addColumn<QString>("version");        // null: element missing
    QTest::addColumn<bool>("appAddress");
    QTest::addColumn<bool>("downloads");
    QTest::addColumn<int>("verAfter");           // -1: key still absent
    QTest::addColumn<QString>("appAddressAfter"); // "site" or ""
    QTest::newRow("equal: no download") << QVariant(3) << "3" << true << false << 3 << "site";
    // An absent key behaves like a stored 1: version 1 is not newer, while 2 in the next row is.
    QTest::newRow("absent vs 1: no download") << QVariant() << "1" << true << false << -1 << "site";
    QTest::newRow("absent vs 2: download") << QVariant() << "2" << true << true << 2 << "site";
    QTest::newRow("older: no download") << QVariant(5) << "4" << true << false << 5 << "site";
    QTest::newRow("newer: download") << QVariant(3) << "4" << true << true << 4 << "site";
    // Unlike an absent key, an unreadable one counts as 0, so even version 1 is newer and gets
    // downloaded.
    QTest::newRow("non-numeric stored reads 0") << QVariant("x") << "1" << true << true << 1 << "site";
    // Version 9 would be newer than anything stored, so only the missing address can be what
    // prevents the download.
    QTest::newRow("no appAddress stops it") << QVariant() << "9" << false << false << -1 << "";
    QTest::newRow("no version element") << QVariant() << QString() << true << false << -1 << "";
}

void TestConfigsUpdate::versionRules()
{
    QFETCH(QVariant, storedVer);
    QFETCH(QString, version);
    QFETCH(bool, appAddress);
    QFETCH(bool, downloads);
    QFETCH(int, verAfter);
    QFETCH(QString, appAddressAfter);
    // Version and package are stored together, so a run without a download can be recognised by
    // the host "Stored".
    if (storedVer.isValid()) {
        QSettings().setValue("configsVer", storedVer);
        QSettings().setValue("configsData", storedPackage());
    }
    m_site.setContent("version", versionDocument(m_site.baseUrl(), version, appAddress));
    // Only the difference is checked, so requests counted earlier do not matter.
    const int before = m_site.requestCount(kPackagePath);

    OVPNConfigs configs;
    QVERIFY(runOnce(configs));
    QCOMPARE(m_site.requestCount(kPackagePath) - before, downloads ? 1 : 0);
    QSettings s;
    QCOMPARE(s.contains("configsVer") ? s.value("configsVer").toInt() : -1,
             verAfter == -1 && storedVer.isValid() ? storedVer.toInt() : verAfter);
    QCOMPARE(configs.appAddress(), appAddressAfter == "site" ? m_site.baseUrl() + "/downloads/VorlenVPNInstaller.exe" : QString());
    // The program version depends on the version element, not on appAddress: without the element
    // it stays empty although the document contains 1.13.
    QCOMPARE(configs.appVersion(), version.isNull() ? QString() : QStringLiteral("1.13"));
    if (downloads)
        QCOMPARE(hostnames(configs), (QStringList{"Lyra", "Orion", "Vega"}));
    else if (storedVer.isValid())
        QCOMPARE(hostnames(configs), QStringList{"Stored"});
    else
        QVERIFY(configs.configs().size() >= 12);   // the built-in package
}

// The first run starts without a stored version and the second with "0", the value kept for "2b".
// Both download, so the request count rises to 1 and then 2.
void TestConfigsUpdate::nonNumericVersionDownloadsEveryTime()
{
    m_site.setContent("version", versionDocument(m_site.baseUrl(), "2b"));
    const int before = m_site.requestCount(kPackagePath);
    for (int run = 1; run <= 2; ++run) {
        OVPNConfigs configs;
        QVERIFY(runOnce(configs));
        QCOMPARE(m_site.requestCount(kPackagePath) - before, run);
        QCOMPARE(QSettings().value("configsVer").toString(), "0");
        QCOMPARE(hostnames(configs), (QStringList{"Lyra", "Orion", "Vega"}));
    }
}

// "plain", "file", "large document" and "bomb" are cases the test body prepares itself, with the
// site's mode left at Ok. The first two rows set the limit for redirects: one is followed, two are
// not.
void TestConfigsUpdate::downloadFailures_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<LocalSite::Mode>("mode");
    QTest::addColumn<bool>("stored");   // the new package replaced the old one
    QTest::newRow("package one redirect") << "package" << LocalSite::Redirect << true;
    QTest::newRow("package two redirects") << "package" << LocalSite::Redirect2 << false;
    QTest::newRow("package 404") << "package" << LocalSite::NotFound << false;
    QTest::newRow("package refused") << "package" << LocalSite::Refused << false;
    QTest::newRow("package not an archive") << "package" << LocalSite::Malformed << false;
    QTest::newRow("package HTML page") << "package" << LocalSite::Html << false;
    QTest::newRow("package hangs") << "package" << LocalSite::Slow << false;
    QTest::newRow("document refused") << "version" << LocalSite::Refused << false;
    QTest::newRow("document HTML") << "version" << LocalSite::Html << false;
    QTest::newRow("document malformed") << "version" << LocalSite::Malformed << false;
    QTest::newRow("document redirect") << "version" << LocalSite::Redirect << false;
    QTest::newRow("redirect off TLS") << "plain" << LocalSite::Ok << false;
    QTest::newRow("package address names a local file") << "file" << LocalSite::Ok << false;
    QTest::newRow("document past its size") << "large document" << LocalSite::Ok << false;
    QTest::newRow("package unpacking past its limits") << "bomb" << LocalSite::Ok << false;
}

void TestConfigsUpdate::downloadFailures()
{
    QFETCH(QString, endpoint);
    QFETCH(LocalSite::Mode, mode);
    QFETCH(bool, stored);
    const QByteArray old = storedPackage();
    QSettings().setValue("configsVer", 3);
    QSettings().setValue("configsData", old);
    QString packageAddress;
    // The redirect starts at the site's HTTPS address and leads to a plain http one.
    if (endpoint == "plain")
        packageAddress = m_site.baseUrl() + "/__redirect?to=http://127.0.0.1:"
                         + QString::number(m_site.port()) + kPackagePath;
    QTemporaryDir local;
    // The file holds a valid package, so if it were read the host "Local" would turn up in the
    // result. The directory object lives until the test ends, which keeps the file in place during
    // the run.
    if (endpoint == "file") {
        QFile f(local.filePath("package.tar.gz"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(buildPackage({ovpnFile("Europe/Local/Local XX Shared UDP 1194.ovpn")}));
        f.close();
        packageAddress = QUrl::fromLocalFile(f.fileName()).toString();
    }
    // Version 4 against the stored 3 calls for a download, so a row that keeps the old package
    // does so because of its endpoint.
    m_site.setContent("version", versionDocument(m_site.baseUrl(), "4", true, packageAddress));
    // The padding alone is as long as the limit, so together with the document in front of it the
    // response exceeds it.
    if (endpoint == "large document")
        m_site.setContent("version", versionDocument(m_site.baseUrl(), "4") + QByteArray(VersionDocument::kMaxBytes, ' '));
    // Each member has exactly kMaxMemberBytes, so it is the sum of the twenty that grows large.
    // Newlines compress well, which keeps the package itself small.
    if (endpoint == "bomb") {
        QVector<PackageMember> members;
        for (int i = 0; i < 20; ++i)
            members << ovpnFile("Europe/Iceland/Bomb" + QString::number(i) + " IS Shared UDP 1194.ovpn",
                                QByteArray(PackageArchive::kMaxMemberBytes, '\n'));
        m_site.setContent("package", buildPackage(members));
    }
    m_site.setMode(endpoint, mode);

    OVPNConfigs configs;
    // Holds for the failing rows too: a failed download is no error as long as the stored package
    // can be used.
    QVERIFY(runOnce(configs));
    QSettings s;
    if (stored) {
        QCOMPARE(s.value("configsVer").toInt(), 4);
        QCOMPARE(hostnames(configs), (QStringList{"Lyra", "Orion", "Vega"}));
    } else {
        // Version and data must both stay untouched. If 4 were stored with the old package, the
        // next start would find nothing newer and never fetch the new one.
        QCOMPARE(s.value("configsVer").toInt(), 3);
        QCOMPARE(s.value("configsData").toByteArray(), old);
        QCOMPARE(hostnames(configs), QStringList{"Stored"});
    }
}

void TestConfigsUpdate::noNetworkUsesBuiltIn()
{
    qputenv("VORLENVPN_SERVICE_URL", LocalSite::closedUrl().toUtf8());
    OVPNConfigs configs;
    const bool ok = runOnce(configs);
    // Points the services back at the local site before any check, because a failing QVERIFY
    // leaves the function at once and later tests would then inherit the closed address.
    m_site.useForServices();
    QVERIFY(ok);
    QVERIFY(configs.configs().size() >= 12);
    QVERIFY(configs.appVersion().isEmpty());
    // The built-in package is used without being written to the settings.
    QVERIFY(!QSettings().contains("configsData"));
}

QTEST_GUILESS_MAIN(TestConfigsUpdate)
#include "tst_configsupdate.moc"
