#pragma once
#include <QByteArray>
#include <QString>

// The version document: an XML text whose elements "version" (the package
// version), "appver", "appAddress" and, when the package is newer,
// "packageAddress" each occur exactly once, at any depth.
namespace VersionDocument {

// The service's document is a few hundred bytes, two levels deep; larger or
// deeper ones are refused before any tree is built (a DOM parser recurses
// per level and overflows the stack at some tens of thousands).
constexpr int kMaxBytes = 64 * 1024;
constexpr int kMaxDepth = 16;

struct Fields
{
    QString version;
    QString appVersion;
    QString appAddress;
    QString packageAddress;
    bool hasPackageAddress = false;   // exactly one "packageAddress"
};

// False, with *why, for a body over the limits, with a document type
// declaration (entities), not well-formed, or without exactly one of each
// of the first three elements; *fields then holds those read before the
// missing one (none for a body that is not read at all).
bool read(const QByteArray &body, Fields *fields, QString *why);

} // namespace VersionDocument
