#pragma once
#include <QByteArray>
#include <QString>

// The configuration package is a gzip-compressed tar archive. It is read
// in-process with libarchive; only regular files and folders at relative
// paths inside the target folder are ever written.
namespace PackageArchive {

// What a package may hold. The service's package is some kilobytes of
// small .ovpn files (a few kilobytes each, inline certificates included)
// in region/country folders; these leave a wide margin and still keep a
// hostile package from filling the disk or the settings file.
constexpr qint64 kMaxDownloadBytes = 32 * 1024 * 1024;
constexpr int kMaxMembers = 20000;                      // files and folders
constexpr qint64 kMaxMemberBytes = 1024 * 1024;         // the helper reads no larger configuration
constexpr qint64 kMaxUnpackedBytes = 256 * 1024 * 1024; // all members together
constexpr int kMaxRatio = 100;                          // unpacked bytes per archive byte,
constexpr qint64 kRatioFreeBytes = 16 * 1024 * 1024;    // once past this much
constexpr int kMaxNameBytes = 255;                      // one path component, UTF-8
constexpr int kMaxPathBytes = 1024;

enum class Result {
    Extracted,      // every member written (or the archive ended early: see *detail)
    Unsafe,         // a member with an absolute path, "..", a link or a device node, or
                    // a package past the limits above (then nothing is written)
    GzipUnavailable,
    TarUnavailable,
};

// Unpacks the archive file into folder. A damaged archive stops at the
// damage with Extracted and the reason in *detail, as an external tar
// exiting with an error would leave it.
Result extract(const QString &archivePath, const QString &folder, QString *detail = nullptr);

// Whether data reads to its end as a gzip-compressed tar archive within
// the limits above.
bool isPackage(const QByteArray &data, QString *detail = nullptr);

// Whether a member name stays inside the folder it is unpacked into
// (relative, no ".." component; either slash counts as a separator).
bool isSafeMemberName(const QString &name);

} // namespace PackageArchive
