#include "packageupdate.h"

#include "packagearchive.h"
#include "versiondocument.h"
#include "settings/blockingrequest.h"
#include "settings/serviceendpoints.h"

#include <QDebug>
#include <QSettings>

namespace PackageUpdate {

namespace {

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// The outcome, with its log line where it has one ("<what>: <detail>").
Result outcome(Result result, Result::Outcome outcome, const char *what = nullptr, const QString &detail = QString())
{
    result.outcome = outcome;
    result.detail = detail;
    if (what)
        qDebug().noquote() << what << detail;
    return result;
}

} // namespace

Result run()
{
    Result result;
    // A small document: on a slow network the stored or built-in package
    // serves rather than a start that hangs.
    BlockingRequest::Options documentOptions;
    documentOptions.deadlineMs = kVersionDocumentDeadlineMs;
    documentOptions.maxBodyBytes = VersionDocument::kMaxBytes;
    const BlockingRequest::Answer document = BlockingRequest::get(ServiceEndpoints::versionDocumentUrl(), documentOptions);
    if (!document.ok())
        return outcome(result, Result::NoDocument, "version document:", document.error);
    VersionDocument::Fields fields;
    QString why;
    const bool readable = VersionDocument::read(document.body, &fields, &why);
    result.appVersion = fields.appVersion;
    result.appAddress = fields.appAddress;
    if (!readable)
        return outcome(result, Result::BadDocument, "version document:", why);

    QSettings settings;
    const int stored = settings.value(QStringLiteral("configsVer"), 1).toInt();
    bool isNumber = false;
    const int version = fields.version.toInt(&isNumber, 10);
    if (isNumber && version <= stored)
        return outcome(result, Result::UpToDate);
    if (!fields.hasPackageAddress)
        return outcome(result, Result::BadDocument, "version document:", QStringLiteral("packageAddress missing or repeated"));
    const QString &packageAddress = fields.packageAddress;

    const QUrl packageUrl(packageAddress);
    // The address comes from the network: it may name a web address, never
    // a local file or resource.
    if (!isWebAddress(packageUrl))
        return outcome(result, Result::NotWebAddress, "package download: not a web address:", packageAddress);
    // The package decides which servers we trust: a redirect may not take
    // it off TLS.
    BlockingRequest::Options options;
    options.redirects = BlockingRequest::Redirects::FollowOneOnTls;
    options.maxBodyBytes = PackageArchive::kMaxDownloadBytes;
    const BlockingRequest::Answer package = BlockingRequest::get(packageUrl, options);
    if (package.outcome == BlockingRequest::Answer::RefusedRedirect)
        return outcome(result, Result::RefusedRedirect, "package download: refused redirect to",
                       package.redirect.toString());
    if (!package.ok())
        return outcome(result, Result::DownloadFailed, "package download:", package.error);
    // A body that is not a package (an error page, a second redirect, a cut
    // transfer) must not replace the package that works.
    if (!PackageArchive::isPackage(package.body, &why))
        return outcome(result, Result::NotAPackage, "package download: not a configuration package:", why);
    settings.setValue(QStringLiteral("configsData"), package.body);
    settings.setValue(QStringLiteral("configsVer"), isNumber ? version : 0);
    settings.sync();
    return outcome(result, Result::Stored);
}

} // namespace PackageUpdate
