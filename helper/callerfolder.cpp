#include "callerfolder.h"

#include "servicerecords.h"

#include <QFile>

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
    // Only root writes runDir, so the entry is the helper's own; owner and
    // mode are set again each time (a uid may have been given to someone
    // else since).
    m_fd = ::openat(run, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(run);
    if (m_fd < 0 || ::fchown(m_fd, uid, openvpnGid) < 0 || ::fchmod(m_fd, 0770) < 0) {
        *error = QStringLiteral("cannot prepare %1: %2").arg(m_path, errnoText());
        return false;
    }
    return true;
}

int CallerFolder::newReport(uid_t uid, gid_t gid, QString *error) const
{
    // The caller may put anything in its folder; O_EXCL with O_NOFOLLOW
    // never opens what it put there, only a file made here.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ::unlinkat(m_fd, servicerecords::kLaunchReportName, 0);
        const int fd = ::openat(m_fd, servicerecords::kLaunchReportName,
                                O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (::fchown(fd, uid, gid) < 0) {
                *error = QStringLiteral("cannot hand the launch report over: ") + errnoText();
                ::close(fd);
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    *error = QStringLiteral("cannot create the launch report in %1: %2").arg(m_path, errnoText());
    return -1;
}

void CallerFolder::remove(const QString &name) const
{
    ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0);
}

void reportLine(int reportFd, const QString &text)
{
    if (reportFd < 0)
        return;
    const QByteArray line = QByteArray(servicerecords::kReportPrefix) + text.toUtf8() + '\n';
    ::write(reportFd, line.constData(), std::size_t(line.size()));
}

} // namespace helper
