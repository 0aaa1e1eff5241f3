#include "actions.h"
#include "../log.h"

#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace helper {
namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, std::size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool writeInPlace(const QByteArray &target, const QByteArray &data, QString *error)
{
    const int fd = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(QFile::decodeName(target), errnoText());
        return false;
    }
    const bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    if (!ok)
        *error = QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(target), errnoText());
    ::close(fd);
    return ok;
}

bool readFile(const QString &path, QByteArray *data, bool *exists)
{
    QFile f(path);
    *exists = f.exists();
    data->clear();
    if (!*exists)
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *data = f.readAll();
    return true;
}

QList<QByteArray> words(const QByteArray &line)
{
    return line.simplified().split(' ');
}

bool isNameServerLine(const QByteArray &line)
{
    return words(line).value(0) == "nameserver";
}

// Whether path is mounted over (its mount differs from its folder's).
bool isMountPoint(const QByteArray &path, const QByteArray &dir)
{
    struct statx a {}, b {};
    if (::statx(AT_FDCWD, path.constData(), 0, STATX_MNT_ID, &a) == 0
        && ::statx(AT_FDCWD, dir.constData(), 0, STATX_MNT_ID, &b) == 0
        && (a.stx_mask & b.stx_mask & STATX_MNT_ID))
        return a.stx_mnt_id != b.stx_mnt_id;
    struct stat sa {}, sb {};
    return ::stat(path.constData(), &sa) == 0 && ::stat(dir.constData(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    // A symlinked resolv.conf keeps its link; the file it points to changes.
    QFileInfo fi(path);
    const QString resolved = fi.isSymLink() && !fi.canonicalFilePath().isEmpty() ? fi.canonicalFilePath() : path;
    const QByteArray target = QFile::encodeName(resolved);
    struct stat st {};
    const bool existed = ::stat(target.constData(), &st) == 0;
    const mode_t mode = existed ? (st.st_mode & 07777) : 0644;

    const QString dir = QFileInfo(resolved).absolutePath();
    // A file bind-mounted over its name (containers, `ip netns exec`) lives
    // on another device than its folder and cannot be replaced, only
    // rewritten; no temporary goes into a folder it does not belong to.
    if (existed && isMountPoint(target, QFile::encodeName(dir)))
        return writeInPlace(target, data, error);
    QByteArray tmpl = QFile::encodeName(dir + QStringLiteral("/.") + QFileInfo(resolved).fileName()
                                        + QStringLiteral(".vorlenvpn-XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0) {
        const bool ok = writeAll(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
        ::close(fd);
        if (ok && ::rename(tmpl.constData(), target.constData()) == 0) {
            const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dfd >= 0) {
                ::fsync(dfd);
                ::close(dfd);
            }
            return true;
        }
        ::unlink(tmpl.constData());
        if (!ok) {
            *error = QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(tmpl), errnoText());
            return false;
        }
    }
    // A file that still cannot be replaced (a bind mount from the same
    // device, a folder we may not write) is rewritten.
    if (!existed) {
        *error = QStringLiteral("cannot create %1: %2").arg(resolved, errnoText());
        return false;
    }
    return writeInPlace(target, data, error);
}

ResolvConf::ResolvConf(const QString &path, const QString &backupPath)
    : m_path(path)
    , m_backup(backupPath)
{
}

bool ResolvConf::hasBackup() const
{
    return QFileInfo::exists(m_backup);
}

QStringList ResolvConf::ipv4NameServers(const QByteArray &text)
{
    QStringList result;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> w = words(line);
        in_addr a;
        // inet_pton stops at a NUL that the word itself carries on past.
        if (w.size() >= 2 && w.at(0) == "nameserver" && !w.at(1).contains('\0')
            && ::inet_pton(AF_INET, w.at(1).constData(), &a) == 1)
            result << QString::fromLatin1(w.at(1));
    }
    return result;
}

QByteArray ResolvConf::withNameServers(const QByteArray &text, const QStringList &servers)
{
    QList<QByteArray> lines = text.split('\n');
    if (text.isEmpty() || text.endsWith('\n'))
        lines.removeLast();
    QList<QByteArray> block;
    for (const QString &s : servers)
        block << "nameserver " + s.toLatin1();
    QList<QByteArray> out;
    bool placed = false;
    for (const QByteArray &line : qAsConst(lines)) {
        if (!isNameServerLine(line)) {
            out << line;
        } else if (!placed) {
            out += block;
            placed = true;
        }
    }
    if (!placed)
        out += block;
    QByteArray result;
    for (const QByteArray &line : qAsConst(out))
        result += line + '\n';
    return result;
}

bool ResolvConf::setNameServers(const QStringList &servers, QString *error)
{
    // The file is shared by every link, so "automatic DNS" for one link is
    // the file as it was before the first change (or as it is, when nothing
    // changed it): a tunnel's list taken back must not leave it empty.
    if (servers.isEmpty())
        return restoreBackup(error);
    QByteArray current;
    bool exists = false;
    if (!readFile(m_path, &current, &exists)) {
        *error = QStringLiteral("cannot read %1").arg(m_path);
        return false;
    }
    if (hasBackup()) {
        QByteArray original;
        bool backupExists = false;
        if (!readFile(m_backup, &original, &backupExists)) {
            *error = QStringLiteral("cannot read %1").arg(m_backup);
            return false;
        }
        if (ipv4NameServers(original) == servers) {
            // Back to where we started: the original file, byte for byte.
            if (original != current && !writeFileAtomically(m_path, original, error))
                return false;
            ::unlink(QFile::encodeName(m_backup).constData());
            logLine(QStringLiteral("%1 restored from %2").arg(m_path, m_backup));
            return true;
        }
    }
    // Already these servers: a second link written back with the same list
    // must not rewrite the file (and lose its IPv6 servers) after the first
    // one put the original back.
    if (ipv4NameServers(current) == servers)
        return true;
    const QByteArray changed = withNameServers(current, servers);
    if (changed == current)
        return true;
    // The original is safe on disk before the first change.
    if (!hasBackup() && !writeFileAtomically(m_backup, current, error))
        return false;
    if (!writeFileAtomically(m_path, changed, error))
        return false;
    logLine(QStringLiteral("%1: name servers set to \"%2\"").arg(m_path, servers.join(QLatin1Char(','))));
    return true;
}

bool ResolvConf::restoreBackup(QString *error)
{
    if (!hasBackup())
        return true;
    QByteArray original;
    bool exists = false;
    if (!readFile(m_backup, &original, &exists)) {
        *error = QStringLiteral("cannot read %1").arg(m_backup);
        return false;
    }
    if (!writeFileAtomically(m_path, original, error))
        return false;
    ::unlink(QFile::encodeName(m_backup).constData());
    logLine(QStringLiteral("%1 restored from %2 left by an earlier run").arg(m_path, m_backup));
    return true;
}

} // namespace helper
