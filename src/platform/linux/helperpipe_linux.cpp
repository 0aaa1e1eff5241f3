#include "platform/helperpipe.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray socketPath(const QString &pipeName)
{
    const QByteArray over = qgetenv("VORLENVPN_HELPER_SOCKET");
    if (!over.isEmpty())
        return over;
    return QFile::encodeName(QStringLiteral("/run/vorlenvpn/") + pipeName);
}

} // namespace

HelperPipe::~HelperPipe()
{
    close();
}

QString HelperPipe::servingGroup(const QString &pipeName)
{
    struct stat st {};
    if (::stat(socketPath(pipeName).constData(), &st) != 0)
        return QString();
    const group *g = ::getgrgid(st.st_gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
}

bool HelperPipe::open(const QString &pipeName)
{
    close();
    m_accessDenied = false;
    const QByteArray path = socketPath(pipeName);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // The socket is root's and its group's (0660): anyone else is
        // refused here, before the service ever sees them.
        m_accessDenied = errno == EACCES || errno == EPERM;
        ::close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

bool HelperPipe::exchange(const QByteArray &request, int replySize, QByteArray *reply)
{
    if (m_handle < 0)
        return false;
    const int fd = int(m_handle);
    // A stream socket may take a write in pieces; the record still goes out
    // whole before the reply is read, as one WriteFile does on a pipe.
    for (int sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.constData() + sent, std::size_t(request.size() - sent),
                                 MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += int(n);
    }
    QByteArray in(replySize, '\0');
    for (int got = 0; got < replySize;) {
        const ssize_t n = ::recv(fd, in.data() + got, std::size_t(replySize - got), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += int(n);
    }
    *reply = in;
    return true;
}

void HelperPipe::close()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = -1;
}

} // namespace platform
