/*
 * Checks how ServiceEndpoints turns environment variables and build settings into URLs, a request
 * timeout and TLS trust. Most tests set variables and compare the returned values, while trust()
 * sends HTTPS requests through fetch() to a LocalSite that initTestCase starts once for all of
 * them. The variables belong to the whole process, so cleanup(), which Qt Test runs after each
 * row, unsets them to keep one case from affecting the next.
 */
#include "settings/serviceendpoints.h"

#include "buildsettings.h"
#include "localsite.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Makes a request synchronous by running a local event loop until the manager reports finished,
// which it does for failures too. Body and error are read before the reply is deleted. A manager
// of its own for each call means that no connection from an earlier row is reused, so each row
// goes through its own TLS handshake.
QNetworkReply::NetworkError fetch(const QUrl &url, QByteArray *body = nullptr)
{
    QNetworkAccessManager manager;
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkReply *reply = manager.get(ServiceEndpoints::request(url));
    loop.exec();
    if (body)
        *body = reply->readAll();
    const auto error = reply->error();
    delete reply;
    return error;
}

} // namespace

class TestServiceEndpoints : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void overrides_data();
    void overrides();
    void paths();
    void timeout_data();
    void timeout();
    void trust_data();
    void trust();

private:
    LocalSite m_site;
    QTemporaryDir m_tmp;
};

void TestServiceEndpoints::initTestCase()
{
    QString why;
    QVERIFY2(m_site.start(&why), qPrintable(why));
}

void TestServiceEndpoints::cleanup()
{
    for (const char *v : {"VORLENVPN_SERVICE_URL", "VORLENVPN_FALLBACK_URL", "VORLENVPN_IPLOOKUP_URL",
                          "VORLENVPN_CA_BUNDLE", "VORLENVPN_REQUEST_TIMEOUT_MS"})
        qunsetenv(v);
}

void TestServiceEndpoints::overrides_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");   // empty: the build setting
    // An override counts only if it is an https origin: scheme, host and optional port. Blanks
    // around it and a trailing slash are dropped; a path, credentials or another scheme rejects
    // the whole value, and the build setting applies instead.
    QTest::newRow("unset") << QByteArray() << QString();
    QTest::newRow("https host") << QByteArray("https://svc.test") << "https://svc.test";
    QTest::newRow("trailing slash") << QByteArray("https://svc.test/") << "https://svc.test";
    QTest::newRow("port kept") << QByteArray("https://127.0.0.1:8443") << "https://127.0.0.1:8443";
    QTest::newRow("blanks trimmed") << QByteArray(" https://svc.test ") << "https://svc.test";
    QTest::newRow("plain http refused") << QByteArray("http://svc.test") << QString();
    QTest::newRow("path refused") << QByteArray("https://svc.test/evil?x=") << QString();
    QTest::newRow("credentials refused") << QByteArray("https://u:p@svc.test") << QString();
    QTest::newRow("not a url") << QByteArray("svc test") << QString();
}

void TestServiceEndpoints::overrides()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    // Ties each variable to its getter and its built-in value, so every data row runs against all
    // three endpoints.
    struct Var { const char *name; QString (*get)(); const char *builtIn; };
    const Var vars[] = {
        {"VORLENVPN_SERVICE_URL", ServiceEndpoints::serviceUrl, VORLENVPN_SERVICE_URL_DEFAULT},
        {"VORLENVPN_FALLBACK_URL", ServiceEndpoints::fallbackUrl, VORLENVPN_FALLBACK_URL_DEFAULT},
        {"VORLENVPN_IPLOOKUP_URL", ServiceEndpoints::ipLookupUrl, VORLENVPN_IPLOOKUP_URL_DEFAULT},
    };
    for (const Var &v : vars) {
        // A null value, as in the "unset" row, leaves the variable undefined, which is not the
        // same as defining it as empty.
        if (!value.isNull())
            qputenv(v.name, value);
        QCOMPARE(v.get(), expected.isEmpty() ? QString::fromUtf8(v.builtIn) : expected);
        qunsetenv(v.name);
    }
}

void TestServiceEndpoints::paths()
{
    // The trailing slash is deliberate: the URLs expected below have a single slash between host
    // and path.
    qputenv("VORLENVPN_SERVICE_URL", "https://svc.test/");
    qputenv("VORLENVPN_FALLBACK_URL", "https://billing.test");
    qputenv("VORLENVPN_IPLOOKUP_URL", "https://ip.test");
    QCOMPARE(ServiceEndpoints::serverListUrl().toString(), "https://svc.test/index.php?action=serverapi");
    QCOMPARE(ServiceEndpoints::fallbackServerListUrl().toString(), "https://billing.test/billing/index.php?action=serverapi");
    QCOMPARE(ServiceEndpoints::versionDocumentUrl().toString(), "https://svc.test/vorlenvpn-configs/vorlenver.xml");
    QCOMPARE(ServiceEndpoints::ticketUrl().toString(), "https://svc.test/openticketAPI.php");
    QCOMPARE(ServiceEndpoints::ipLookupJsonUrl().toString(), "https://ip.test/json");
    QCOMPARE(ServiceEndpoints::ipLookupHomeUrl().toString(), "https://ip.test/");
    // The defaults never name anybody's real service.
    QVERIFY(QUrl(VORLENVPN_SERVICE_URL_DEFAULT).host().endsWith(".example"));
}

// Only a positive number replaces the default of 30000 ms; zero and text that is not a number fall
// back to it.
void TestServiceEndpoints::timeout_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("default") << QByteArray() << 30000;
    QTest::newRow("override") << QByteArray("500") << 500;
    QTest::newRow("zero ignored") << QByteArray("0") << 30000;
    QTest::newRow("junk ignored") << QByteArray("soon") << 30000;
}

void TestServiceEndpoints::timeout()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    if (!value.isNull())
        qputenv("VORLENVPN_REQUEST_TIMEOUT_MS", value);
    QCOMPARE(ServiceEndpoints::requestTimeoutMs(), expected);
    // The request has to carry the same limit, otherwise the setting would be read but have no
    // effect on transfers.
    QCOMPARE(ServiceEndpoints::request(QUrl("https://svc.test/")).transferTimeout(), expected);
}

// Only a bundle holding the site's CA makes the request succeed. "none" has no branch in trust(),
// so the variable stays unset; a missing or certificate-free bundle must also end in refusal, not
// in skipped verification.
void TestServiceEndpoints::trust_data()
{
    QTest::addColumn<QString>("bundle");     // "site", "none", "missing", "other"
    QTest::addColumn<bool>("reachable");
    QTest::newRow("test CA trusted") << "site" << true;
    QTest::newRow("no bundle: verification fails") << "none" << false;
    QTest::newRow("missing bundle file") << "missing" << false;
    QTest::newRow("a file without certificates") << "other" << false;
}

void TestServiceEndpoints::trust()
{
    QFETCH(QString, bundle);
    QFETCH(bool, reachable);
    if (bundle == "site") {
        qputenv("VORLENVPN_CA_BUNDLE", QFile::encodeName(LocalSite::caFile()));
    } else if (bundle == "missing") {
        qputenv("VORLENVPN_CA_BUNDLE", QFile::encodeName(m_tmp.filePath("absent.pem")));
    } else if (bundle == "other") {
        QFile f(m_tmp.filePath("junk.pem"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a certificate\n");
        // Closing flushes the text to disk, so the file has its contents when the request reads
        // the bundle.
        f.close();
        qputenv("VORLENVPN_CA_BUNDLE", QFile::encodeName(f.fileName()));
    }
    QByteArray body;
    const auto error = fetch(QUrl(m_site.url("json")), &body);
    if (reachable) {
        QCOMPARE(error, QNetworkReply::NoError);
        QCOMPARE(body, QByteArray(R"({"ip": "127.0.0.1"})"));
    } else {
        // Asks for this exact error, since a site that is down or a wrong port would also fail,
        // but without showing that the certificate was refused.
        QCOMPARE(error, QNetworkReply::SslHandshakeFailedError);
    }
}

QTEST_GUILESS_MAIN(TestServiceEndpoints)
#include "tst_serviceendpoints.moc"
