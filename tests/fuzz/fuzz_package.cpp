// fuzz-links: vorlen_configs ZLIB::ZLIB
// The configuration package as a server may send it. The input is mostly a
// tar stream that is gzip-compressed here (so the fuzzer works on members,
// not on checksums), sometimes the raw body ('R'), sometimes one file name
// ('N'). What is accepted unpacks within
// the limits, only below the folder and only as plain files and folders;
// every file name read by the configuration scheme gives a sane entry that
// reads the same from its own canonical name, and every refusal says why.
#include "configs/configfilename.h"
#include "configs/packagearchive.h"
#include "fuzzsupport.h"
#include "settings/codes.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <zlib.h>

namespace {

// Packs in one call. Adding 16 to the window bits makes zlib write a gzip header and trailer
// instead of its own. The output is sized from deflateBound, so a single Z_FINISH can complete,
// and is then cut to the bytes written.
QByteArray gzip(const QByteArray &raw)
{
    z_stream z {};
    deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(raw.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

const QRegularExpression kPlainPort(QStringLiteral(" ([0-9]+)\\.ovpn$"), QRegularExpression::CaseInsensitiveOption);

// A refused name must leave hostname and port unset, so that no half-read entry gets out. An
// accepted one is checked against the name itself, then rebuilt from its four fields and parsed
// again.
void checkName(const QString &name)
{
    OVPNConfig config;
    QString why;
    if (!ConfigFileName::parse(name, config, &why)) {
        FUZZ_CHECK(!why.isEmpty() && config.hostname.isEmpty() && config.port == 0, name.toUtf8());
        return;
    }
    FUZZ_CHECK(why.isEmpty() && config.topology != 0 && config.transport != 0, name.toUtf8());
    FUZZ_CHECK(!config.hostname.isEmpty() && !config.hostname.contains(QLatin1Char(' '))
                   && name.startsWith(config.hostname + QLatin1Char(' ')),
               name.toUtf8());
    const QRegularExpressionMatch port = kPlainPort.match(name);
    // Compared as a 64-bit number, so a port that had wrapped would show: 65979 cut to 16 bits is
    // 443, but the name still reads 65979.
    FUZZ_CHECK(port.hasMatch() && config.port >= 1 && config.port <= 65535
                   && port.captured(1).toLongLong() == config.port,
               name.toUtf8());
    const QString canonical = QStringLiteral("%1 %2 %3 %4.ovpn")
                                  .arg(config.hostname, QLatin1String(codes::topology(config.topology)->fileWord),
                                       QLatin1String(codes::transport(config.transport)->text))
                                  .arg(config.port);
    OVPNConfig again;
    FUZZ_CHECK(ConfigFileName::parse(canonical, again) && again.hostname == config.hostname
                   && again.topology == config.topology && again.transport == config.transport
                   && again.port == config.port,
               canonical.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One folder serves all runs in the process, which is why each run has to clear what the last
    // one unpacked.
    static QTemporaryDir scratch;
    if (size == 0)
        return 0;
    if (data[0] == 'N') {
        checkName(QString::fromUtf8(fuzz::input(data + 1, size - 1)));
        return 0;
    }
    // The first byte only picks the mode and never reaches the body. Any value other than N or R
    // means a tar stream to compress.
    const QByteArray body = data[0] == 'R' ? fuzz::input(data + 1, size - 1) : gzip(fuzz::input(data + 1, size - 1));

    QString why;
    const bool accepted = PackageArchive::isPackage(body, &why);
    // Amounts to: a refusal must give a reason. An accepted body passes with or without a text.
    FUZZ_CHECK(accepted == why.isEmpty() || accepted, why.toUtf8());
    if (!accepted)
        return 0;

    const QString archive = scratch.filePath(QStringLiteral("package.tar.gz"));
    const QString folder = scratch.filePath(QStringLiteral("unpacked"));
    // Leftovers of an earlier run would be counted among this run's entries and bytes.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        // The inner scope closes the file, and so flushes it, before extract opens it by name.
        QFile f(archive);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly) && f.write(body) == body.size(), "scratch file");
    }
    QString detail;
    const PackageArchive::Result result = PackageArchive::extract(archive, folder, &detail);
    // There is no return on Unsafe: whatever was unpacked before the refusal has to meet the
    // limits below too.
    FUZZ_CHECK(result == PackageArchive::Result::Extracted || result == PackageArchive::Result::Unsafe, detail.toUtf8());

    qint64 total = 0;
    int entries = 0;
    // Hidden brings in dot files; System brings in broken links and special files, which would
    // otherwise escape the checks. Links to folders are listed but not followed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        ++entries;
        // The link test is needed because isFile and isDir answer for a link's target.
        FUZZ_CHECK(!info.isSymLink() && (info.isFile() || info.isDir()), info.filePath().toUtf8());
        // Both sides are canonical, since the temporary folder may itself be reached through a
        // link. The added slash keeps a sibling such as "unpacked2" from matching.
        FUZZ_CHECK(info.canonicalFilePath().startsWith(QFileInfo(folder).canonicalFilePath() + QLatin1Char('/')),
                   info.filePath().toUtf8());
        if (info.isFile()) {
            FUZZ_CHECK(info.size() <= PackageArchive::kMaxMemberBytes, info.filePath().toUtf8());
            total += info.size();
            checkName(info.fileName());
        }
    }
    FUZZ_CHECK(entries <= PackageArchive::kMaxMembers, "members");
    // Small bodies may unpack to kRatioFreeBytes whatever their ratio; beyond that the ratio
    // governs, up to the fixed total. The product is taken in 64 bits so that it cannot overflow
    // an int.
    FUZZ_CHECK(total <= PackageArchive::kMaxUnpackedBytes
                   && total <= qMax(PackageArchive::kRatioFreeBytes, body.size() * qint64(PackageArchive::kMaxRatio)),
               QByteArray::number(total));
    QFile::remove(archive);
    return 0;
}
