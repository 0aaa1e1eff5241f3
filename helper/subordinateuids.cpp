/*
 * Maps a uid to the user whose subordinate range holds it. owner() compares the file's inode, size
 * and modification time with those of the last read, has parse() rebuild the ranges only when they
 * differ, then answers from the first range that matches.
 */
#include "subordinateuids.h"

#include <QFile>

#include <pwd.h>

namespace helper {

SubordinateUids::SubordinateUids(const QString &path)
    : m_path(path)
{
}

QVector<SubordinateUids::Range> SubordinateUids::parse(const QByteArray &text)
{
    QVector<Range> ranges;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(':');
        if (f.size() != 3 || f[0].isEmpty())
            continue;
        bool firstOk = false, countOk = false, numeric = false;
        const quint64 first = f[1].toULongLong(&firstOk);
        const quint64 count = f[2].toULongLong(&countOk);
        // The sum is tested by subtraction, so first + count stays within 32 bits and the casts
        // below lose nothing.
        if (!firstOk || !countOk || count == 0 || first > 0xffffffffULL || count > 0xffffffffULL - first)
            continue;
        uid_t owner = uid_t(f[0].toUInt(&numeric));
        if (!numeric) {
            const passwd *pw = ::getpwnam(f[0].constData());
            owner = pw ? pw->pw_uid : uid_t(first);
        }
        ranges.append({uid_t(first), uid_t(count), owner});
    }
    return ranges;
}

bool SubordinateUids::owner(uid_t uid, uid_t *owner)
{
    struct stat st {};
    const bool exists = ::stat(QFile::encodeName(m_path).constData(), &st) == 0;
    if (!m_read || st.st_ino != m_seen.st_ino || st.st_size != m_seen.st_size
        || st.st_mtim.tv_sec != m_seen.st_mtim.tv_sec || st.st_mtim.tv_nsec != m_seen.st_mtim.tv_nsec) {
        m_seen = st;
        m_read = true;
        m_ranges.clear();
        QFile f(m_path);
        if (exists && f.open(QIODevice::ReadOnly))
            m_ranges = parse(f.read(4 << 20));
    }
    for (const Range &r : qAsConst(m_ranges)) {
        // Subtracting after the lower-bound test cannot wrap: for 100000:65536, uid 165535 gives
        // 65535 and matches, 165536 gives 65536 and does not.
        if (uid >= r.first && uid - r.first < r.count) {
            *owner = r.owner;
            return true;
        }
    }
    return false;
}

} // namespace helper
