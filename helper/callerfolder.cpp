#include "callerfolder.h"

#include "servicerecords.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace helper {

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

CallerFolder::~CallerFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CallerFolder::open(const QString &runDir, uid_t uid, gid_t openvpnGid, QString *error)
{
    const QByteArray name = QByteArray::number(uint(uid));
    m_path = runDir + QLatin1Char('/') + QString::fromLatin1(name);
    m_uid = uid;
    m_gid = openvpnGid;
    const int run = ::open(QFile::encodeName(runDir).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (run < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(runDir, errnoText());
        return false;
    }
    if (::mkdirat(run, name.constData(), 0700) < 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1: %2").arg(m_path, errnoText());
        ::close(run);
        return false;
    }
    // Only root writes runDir, so the entry is the helper's own. New, or not
    // as it should be (a uid given to someone else since): root's first, so
    // its mode may be set without overriding the owner's rights, then the
    // caller's.
    struct stat st {};
    bool ok = ::fstatat(run, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    if (ok && !(st.st_uid == uid && st.st_gid == openvpnGid && (st.st_mode & 07777) == 0770))
        ok = ::fchownat(run, name.constData(), 0, 0, AT_SYMLINK_NOFOLLOW) == 0
             && ::fchmodat(run, name.constData(), 0770, 0) == 0
             && ::fchownat(run, name.constData(), uid, openvpnGid, AT_SYMLINK_NOFOLLOW) == 0;
    if (ok) {
        // Opened as the caller, whose folder it is now.
        AsCaller as(uid, openvpnGid);
        m_fd = ::openat(run, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ok = m_fd >= 0;
    }
    if (!ok)
        *error = QStringLiteral("cannot prepare %1: %2").arg(m_path, errnoText());
    ::close(run);
    return ok;
}

int CallerFolder::newReport(uid_t uid, gid_t gid, QString *error) const
{
    // Made as the caller, so it is the caller's file; O_EXCL with O_NOFOLLOW
    // never opens anything the caller put there, only a file made here.
    AsCaller as(uid, gid);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ::unlinkat(m_fd, servicerecords::kLaunchReportName, 0);
        const int fd = ::openat(m_fd, servicerecords::kLaunchReportName,
                                O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    *error = QStringLiteral("cannot create the launch report in %1: %2").arg(m_path, errnoText());
    return -1;
}

void CallerFolder::remove(const QString &name) const
{
    AsCaller as(m_uid, m_gid);
    ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0);
}

AsCaller::AsCaller(uid_t uid, gid_t gid)
{
    // Per thread: only the calling thread changes rights. The gid first,
    // while the uid may still change it.
    ::syscall(SYS_setfsgid, gid);
    ::syscall(SYS_setfsuid, uid);
}

AsCaller::~AsCaller()
{
    ::syscall(SYS_setfsuid, 0);
    ::syscall(SYS_setfsgid, 0);
}

void reportLine(int reportFd, const QString &text)
{
    if (reportFd < 0)
        return;
    const QByteArray line = QByteArray(servicerecords::kReportPrefix) + text.toUtf8() + '\n';
    ::write(reportFd, line.constData(), std::size_t(line.size()));
}

} // namespace helper
