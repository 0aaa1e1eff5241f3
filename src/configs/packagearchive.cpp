/*
 * Unpacks a gzip-compressed tar through libarchive and tells whether a block of bytes is such a
 * package. extract() reads the file twice, first to hold the headers against the limits, then to
 * check each member's type and name and write it. A reader only moves forward, so each pass has
 * its own. isPackage() does the same header walk on bytes in memory. Damage and write errors still
 * return Extracted, with the reason in the detail text, so callers need to look at both.
 */
#include "packagearchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace {

// Frees the reader on every return path; unique_ptr doesn't call it for a null pointer.
struct ArchiveCloser
{
    void operator()(archive *a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

enum class Setup { Ok, NoGzip, NoTar };

Setup prepare(archive *a)
{
    // archive_read_new() returns null when it can't allocate; this is reported as missing gzip
    // support.
    if (!a)
        return Setup::NoGzip;
    // ARCHIVE_WARN means an external program stands in for zlib: still fine.
    if (archive_read_support_filter_gzip(a) == ARCHIVE_FATAL)
        return Setup::NoGzip;
    if (archive_read_support_format_tar(a) != ARCHIVE_OK)
        return Setup::NoTar;
    return Setup::Ok;
}

QString errorText(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown archive error");
}

bool isUnsafeEntry(archive_entry *entry)
{
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR)
        return true;    // symbolic links, devices, FIFOs, sockets
    // A hard link can carry the type of a regular file, so the link fields are asked separately.
    return archive_entry_hardlink(entry) || archive_entry_symlink(entry);
}

QString entryName(archive_entry *entry)
{
    // The UTF-8 form is null when the stored name can't be converted; the raw bytes are then
    // decoded as a local file name. With neither, the null text is refused by isSafeMemberName().
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *raw = archive_entry_pathname(entry))
        return QFile::decodeName(raw);
    return QString();
}

// The member's path relative to the folder, "." components dropped.
QString relativePath(const QString &name)
{
    // "./a//b" becomes "a/b", and "./" becomes an empty text, which extract() skips.
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts.join(QLatin1Char('/'));
}

bool writeMember(archive *a, const QString &path, QString *detail)
{
    // A failure further down leaves the part already written in the folder.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *detail = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        // Returns the number of bytes read, 0 at the member's end and a negative code on failure.
        // The fixed buffer keeps memory use independent of the member's size.
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            *detail = errorText(a);
            return false;
        }
        if (out.write(buffer, n) != n) {
            *detail = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
            return false;
        }
    }
}

enum class Walk { WithinLimits, OverLimit, Damaged };

// Walks every header of an opened archive, stopping with *why at the first
// member past a limit, when the whole is past one, or at damage.
Walk withinLimits(archive *a, qint64 archiveBytes, QString *why)
{
    using namespace PackageArchive;
    // The allowance grows with the package's size, but a small package gets at least
    // kRatioFreeBytes, so that good compression alone doesn't refuse it. kMaxUnpackedBytes caps
    // both.
    const qint64 allowed = qMin(kMaxUnpackedBytes, qMax(kRatioFreeBytes, archiveBytes * kMaxRatio));
    qint64 total = 0;
    int members = 0;
    archive_entry *entry = nullptr;
    int r;
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const QByteArray name = entryName(entry).toUtf8();
        // Folders count as members too.
        if (++members > kMaxMembers) {
            *why = QStringLiteral("more than %1 members").arg(kMaxMembers);
            return Walk::OverLimit;
        }
        if (name.size() > kMaxPathBytes) {
            *why = QStringLiteral("member name longer than %1 bytes").arg(kMaxPathBytes);
            return Walk::OverLimit;
        }
        for (const QByteArray &part : name.split('/')) {
            if (part.size() > kMaxNameBytes) {
                *why = QStringLiteral("member name with a part longer than %1 bytes").arg(kMaxNameBytes);
                return Walk::OverLimit;
            }
        }
        // A header without a size counts as 0 bytes.
        const qint64 size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (size < 0 || size > kMaxMemberBytes) {
            *why = QStringLiteral("member \"%1\" larger than %2 bytes").arg(QString::fromUtf8(name)).arg(kMaxMemberBytes);
            return Walk::OverLimit;
        }
        total += size;
        if (total > allowed) {
            *why = QStringLiteral("unpacks to more than %1 bytes, the most for a package of %2 bytes")
                       .arg(allowed).arg(archiveBytes);
            return Walk::OverLimit;
        }
        // Skipping still has to decompress the data, so damage inside a member shows up here.
        // libarchive's codes fall with severity: below ARCHIVE_WARN are only ARCHIVE_FAILED and
        // ARCHIVE_FATAL.
        if (archive_read_data_skip(a) < ARCHIVE_WARN) {
            *why = errorText(a);
            return Walk::Damaged;
        }
    }
    // The loop also ends on an error code; only ARCHIVE_EOF means that every header was seen.
    if (r != ARCHIVE_EOF) {
        *why = errorText(a);
        return Walk::Damaged;
    }
    return Walk::WithinLimits;
}

} // namespace

namespace PackageArchive {

bool isSafeMemberName(const QString &name)
{
    // Backslash and drive forms such as "C:x" are tested by hand, because QDir::isAbsolutePath()
    // goes by the rules of the platform it runs on.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || (name.size() >= 2 && name.at(1) == QLatin1Char(':')) || QDir::isAbsolutePath(name))
        return false;
    // Compares whole components, with backslashes taken as separators: "a\..\b" is refused, "a..b"
    // is accepted.
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

Result extract(const QString &archivePath, const QString &folder, QString *detail)
{
    QString scratch;
    // Binds to a local text when the caller passes null, so the code below can write a reason
    // without testing.
    QString &why = detail ? *detail : scratch;
    why.clear();
    ArchivePtr a(archive_read_new());
    switch (prepare(a.get())) {
    case Setup::NoGzip: return Result::GzipUnavailable;
    case Setup::NoTar: return Result::TarUnavailable;
    case Setup::Ok: break;
    }
    const QByteArray path = QFile::encodeName(archivePath);
    {
        // Nothing is written from a package past its limits: a first pass
        // reads the headers only.
        ArchivePtr check(archive_read_new());
        QString limit;
        // Only OverLimit refuses here. A failed open or damage is left to the second pass, which
        // still writes the members that come before the damage.
        if (prepare(check.get()) == Setup::Ok
            && archive_read_open_filename(check.get(), path.constData(), 64 * 1024) == ARCHIVE_OK
            && withinLimits(check.get(), QFileInfo(archivePath).size(), &limit) == Walk::OverLimit) {
            why = QStringLiteral("package refused: ") + limit;
            return Result::Unsafe;
        }
    }
    if (archive_read_open_filename(a.get(), path.constData(), 64 * 1024) != ARCHIVE_OK) {
        why = errorText(a.get());
        return Result::Extracted;
    }
    const QDir root(folder);
    archive_entry *entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            return Result::Extracted;
        // A header read with ARCHIVE_WARN is still usable, so only worse codes end the extraction.
        if (r < ARCHIVE_WARN) {
            why = errorText(a.get());
            return Result::Extracted;
        }
        const QString name = entryName(entry);
        // Earlier members are already in the folder by now; only the result tells the caller not
        // to use them.
        if (isUnsafeEntry(entry) || !isSafeMemberName(name)) {
            why = QStringLiteral("refused member \"%1\"").arg(name);
            return Result::Unsafe;
        }
        const QString rel = relativePath(name);
        if (rel.isEmpty())
            continue;
        const QString target = root.filePath(rel);
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            if (!root.mkpath(rel)) {
                why = QStringLiteral("cannot create folder %1").arg(target);
                return Result::Extracted;
            }
            continue;
        }
        // An archive need not list a folder before its files, so the parent is made on demand:
        // "a/b/c.ovpn" makes "a/b".
        const int slash = rel.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && !root.mkpath(rel.left(slash))) {
            why = QStringLiteral("cannot create folder for %1").arg(target);
            return Result::Extracted;
        }
        if (!writeMember(a.get(), target, &why))
            return Result::Extracted;
    }
}

// Stricter than extract(): damage anywhere in the walk refuses the data as well. The detail text
// is written only on refusal and isn't cleared on success.
bool isPackage(const QByteArray &data, QString *detail)
{
    QString scratch;
    QString &why = detail ? *detail : scratch;
    if (data.size() > kMaxDownloadBytes) {
        why = QStringLiteral("larger than %1 bytes").arg(kMaxDownloadBytes);
        return false;
    }
    ArchivePtr a(archive_read_new());
    if (prepare(a.get()) != Setup::Ok) {
        why = QStringLiteral("no gzip/tar support");
        return false;
    }
    // The reader works on the caller's bytes without copying them, so data must stay unchanged
    // until the reader is freed on return.
    if (archive_read_open_memory(a.get(), data.constData(), size_t(data.size())) != ARCHIVE_OK) {
        why = errorText(a.get());
        return false;
    }
    // A gzip-compressed tar, not a bare tar or anything else.
    if (withinLimits(a.get(), data.size(), &why) != Walk::WithinLimits)
        return false;
    // libarchive reads an uncompressed tar too, so passing the walk doesn't prove compression; the
    // filter code does.
    if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP) {
        why = QStringLiteral("not gzip-compressed");
        return false;
    }
    return true;
}

} // namespace PackageArchive
