#pragma once
#include <QString>

// The package update: reads the version document and, when it names a
// newer configuration package, downloads it and stores it in the settings
// ("configsData", "configsVer") for unpacking. Blocks the calling thread
// (OVPNConfigs runs it on its own).
namespace PackageUpdate {

struct Result
{
    enum Outcome {
        Stored,          // a newer package is stored
        UpToDate,        // the stored package is as new
        NoDocument,      // the version document did not arrive
        BadDocument,     // not XML, or a field missing or repeated
        NotWebAddress,   // the package address is no http(s) address
        DownloadFailed,
        RefusedRedirect, // a redirect off TLS
        NotAPackage,     // the body is no configuration package
    };
    Outcome outcome = NoDocument;
    QString detail;      // the why (logged with the outcome)
    // From a readable version document, whatever the outcome.
    QString appVersion;
    QString appAddress;
};

// How long the version document may take before the package at hand is used.
constexpr int kVersionDocumentDeadlineMs = 3500;

Result run();

} // namespace PackageUpdate
