/*
 * Turns environment variables and build-time defaults into the addresses, time limit and TLS trust
 * of outgoing requests. Each URL is put together on call from a site address, which is an accepted
 * override or the default, plus a fixed path. request() then adds the time limit and, if a bundle
 * yielded certificates, a wider CA list. Those certificates sit in one process-wide cache behind a
 * mutex, so requests can be built from several threads.
 */
#include "serviceendpoints.h"

#include "buildsettings.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSslConfiguration>

namespace {

constexpr int kDefaultTimeoutMs = 30000;

// A run-time override must name an https site, no more: a path, query or
// credentials in it would change what every request asks for.
QString siteAddress(const char *variable, const char *builtIn)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    if (value.isEmpty())
        return QString::fromUtf8(builtIn);
    const QUrl url(value, QUrl::StrictMode);
    const QString path = url.path();
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()
        || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || !(path.isEmpty() || path == QLatin1String("/"))) {
        static QMutex mutex;
        static QSet<QByteArray> warned;
        QMutexLocker lock(&mutex);
        if (!warned.contains(variable)) {
            warned.insert(variable);
            qWarning().noquote() << variable << "is not an https address of a site; using" << builtIn;
        }
        return QString::fromUtf8(builtIn);
    }
    // Scheme, host and port survive: an override ending in "host:8443/" comes back ending in
    // "host:8443". The default is returned unchecked, so it must already lack the trailing slash.
    return url.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
}

// Joins text before parsing, so a "?" in pathAndQuery starts the query; QUrl::setPath() would
// percent-encode it.
QUrl withPath(const QString &site, const char *pathAndQuery)
{
    return QUrl(site + QLatin1String(pathAndQuery));
}

struct TrustCache
{
    QMutex mutex;
    QString path;
    QDateTime modified;
    QList<QSslCertificate> extra;
    QList<QSslCertificate> all;   // system roots + extra, when extra is not empty
};

TrustCache &trust()
{
    static TrustCache cache;
    return cache;
}

// Loads (or reuses) the bundle; the caller holds the mutex.
void refreshTrust(TrustCache &t)
{
    const QString path = ServiceEndpoints::caBundlePath();
    const QFileInfo info(path);
    const QDateTime modified = path.isEmpty() ? QDateTime() : info.lastModified();
    // A missing file has an invalid time, which equals itself, so it is not retried or warned
    // about again until it appears. With no bundle configured, the fresh cache already matches.
    if (path == t.path && modified == t.modified)
        return;
    t.path = path;
    t.modified = modified;
    t.extra.clear();
    t.all.clear();
    if (path.isEmpty())
        return;
    // FixedString keeps wildcard characters in the path literal.
    if (info.isFile())
        t.extra = QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (t.extra.isEmpty()) {
        qWarning().noquote() << "CA bundle" << path << "holds no PEM certificate; nothing added";
        return;
    }
    // setCaCertificates() replaces the whole list, so the system roots must be in it too.
    t.all = QSslConfiguration::systemCaCertificates() + t.extra;
}

} // namespace

namespace ServiceEndpoints {

QString serviceUrl() { return siteAddress("VORLENVPN_SERVICE_URL", VORLENVPN_SERVICE_URL_DEFAULT); }
QString fallbackUrl() { return siteAddress("VORLENVPN_FALLBACK_URL", VORLENVPN_FALLBACK_URL_DEFAULT); }
QString ipLookupUrl() { return siteAddress("VORLENVPN_IPLOOKUP_URL", VORLENVPN_IPLOOKUP_URL_DEFAULT); }

QUrl serverListUrl() { return withPath(serviceUrl(), "/index.php?action=serverapi"); }
QUrl fallbackServerListUrl() { return withPath(fallbackUrl(), "/billing/index.php?action=serverapi"); }
QUrl versionDocumentUrl() { return withPath(serviceUrl(), "/vorlenvpn-configs/vorlenver.xml"); }
QUrl ticketUrl() { return withPath(serviceUrl(), "/openticketAPI.php"); }
QUrl downloadPageUrl() { return withPath(serviceUrl(), "/download"); }
QUrl ipLookupJsonUrl() { return withPath(ipLookupUrl(), "/json"); }
QUrl ipLookupHomeUrl() { return withPath(ipLookupUrl(), "/"); }

int requestTimeoutMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("VORLENVPN_REQUEST_TIMEOUT_MS", &ok);
    // Unset, non-numeric, "0" and "-5" all give 30000; "1500" gives 1500.
    return ok && value > 0 ? value : kDefaultTimeoutMs;
}

QString caBundlePath()
{
    // A variable set to an empty text still counts as set, which turns the built-in bundle off.
    if (qEnvironmentVariableIsSet("VORLENVPN_CA_BUNDLE"))
        return qEnvironmentVariable("VORLENVPN_CA_BUNDLE");
    return QString::fromUtf8(VORLENVPN_CA_BUNDLE_DEFAULT);
}

QList<QSslCertificate> extraCaCertificates()
{
    TrustCache &t = trust();
    QMutexLocker lock(&t.mutex);
    refreshTrust(t);
    // The copy is made before the lock is released.
    return t.extra;
}

QNetworkRequest request(const QUrl &url)
{
    QNetworkRequest req(url);
    req.setTransferTimeout(requestTimeoutMs());
    TrustCache &t = trust();
    QMutexLocker lock(&t.mutex);
    refreshTrust(t);
    if (!t.all.isEmpty()) {
        // Verification stays as it is; the bundle only widens whom we trust.
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(t.all);
        req.setSslConfiguration(conf);
    }
    return req;
}

} // namespace ServiceEndpoints
