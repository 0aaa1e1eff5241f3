#pragma once
#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

// Where the client finds the VPN service's web site, the server-list fallback
// host and the public-IP lookup service. The build settings give the
// defaults; VORLENVPN_SERVICE_URL, VORLENVPN_FALLBACK_URL and
// VORLENVPN_IPLOOKUP_URL override them at run time (an override must be an
// https address; anything else is ignored with a warning).
// VORLENVPN_CA_BUNDLE (run time, else the build setting of the same name)
// names a PEM file of extra CA certificates trusted for these services, for a
// self-hosted or test service. Certificate verification is never switched off.
namespace ServiceEndpoints {

// Scheme and host (and port), no trailing slash.
QString serviceUrl();
QString fallbackUrl();
QString ipLookupUrl();

QUrl serverListUrl();          // service + "/index.php?action=serverapi"
QUrl fallbackServerListUrl();  // fallback + "/billing/index.php?action=serverapi"
QUrl versionDocumentUrl();     // service + "/vorlenvpn-configs/vorlenver.xml"
QUrl ticketUrl();              // service + "/openticketAPI.php"
QUrl downloadPageUrl();        // service + "/download": where a package user gets a newer program
QUrl ipLookupJsonUrl();        // lookup + "/json"
QUrl ipLookupHomeUrl();        // lookup + "/"

// Generous per-request inactivity limit, so a hanging peer cannot stall a
// worker forever: 30 s, or VORLENVPN_REQUEST_TIMEOUT_MS when set (> 0).
int requestTimeoutMs();

// The CA bundle in force (empty when none) and its certificates (cached per
// file; a missing or empty bundle is warned about once and adds nothing).
QString caBundlePath();
QList<QSslCertificate> extraCaCertificates();

// A request for url with the default TLS settings plus the extra CAs and the
// time limit. Every request to these services is built here.
QNetworkRequest request(const QUrl &url);

} // namespace ServiceEndpoints
