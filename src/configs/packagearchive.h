#pragma once
#include <QByteArray>
#include <QString>

// The configuration package is a gzip-compressed tar archive. It is read
// in-process with libarchive; only regular files and folders at relative
// paths inside the target folder are ever written.
namespace PackageArchive {

enum class Result {
    Extracted,      // every member written (or the archive ended early: see *detail)
    Unsafe,         // a member with an absolute path, "..", a link or a device node
    GzipUnavailable,
    TarUnavailable,
};

// Unpacks the archive file into folder. A damaged archive stops at the
// damage with Extracted and the reason in *detail, as an external tar
// exiting with an error would leave it.
Result extract(const QString &archivePath, const QString &folder, QString *detail = nullptr);

// Whether data reads to its end as a gzip-compressed tar archive.
bool isPackage(const QByteArray &data, QString *detail = nullptr);

// Whether a member name stays inside the folder it is unpacked into
// (relative, no ".." component; either slash counts as a separator).
bool isSafeMemberName(const QString &name);

} // namespace PackageArchive
