#include "platform/helperpipe.h"

#include "platform/linux/helperfolder_linux.h"
#include "servicerecords.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// The service reads a record within 2 s and answers a command once its tool
// has run (milliseconds for ip, nft, resolvectl). Past this the exchange
// counts as failed, rather than hold the window.
constexpr int kExchangeLimitMs = 5000;

// Waits until fd is ready for events or the limit is up.
bool waitFor(int fd, short events, const QElapsedTimer &clock)
{
    for (;;) {
        const qint64 left = kExchangeLimitMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd p {fd, events, 0};
        const int rc = ::poll(&p, 1, int(left));
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0;
    }
}

// The line of OpenVPN's output that says why it stopped: the one before its
// "Exiting due to fatal error", else the first that speaks of an error
// ("Options error: ..."), else its last.
QString openvpnErrorLine(const QList<QByteArray> &lines)
{
    QString firstError, last;
    for (const QByteArray &l : lines) {
        const QString text = QString::fromUtf8(l).trimmed();
        if (text.isEmpty())
            continue;
        if (text == QLatin1String("Exiting due to fatal error") && !last.isEmpty())
            return last;
        if (firstError.isEmpty() && text.contains(QLatin1String("error"), Qt::CaseInsensitive))
            firstError = text;
        last = text;
    }
    return firstError.isEmpty() ? last : firstError;
}

} // namespace

HelperPipe::~HelperPipe()
{
    close();
}

QString HelperPipe::servingGroup(const QString &pipeName)
{
    struct stat st {};
    if (::stat(helperSocketPath(pipeName).constData(), &st) != 0)
        return QString();
    const group *g = ::getgrgid(st.st_gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
}

bool HelperPipe::open(const QString &pipeName)
{
    close();
    m_accessDenied = false;
    const QByteArray path = helperSocketPath(pipeName);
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
        // refused here, before the service ever sees them. Open to all
        // (0666, with polkit), the service refuses after the connect.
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
    QElapsedTimer clock;
    clock.start();
    // A stream socket may take a write in pieces; the record still goes out
    // whole before the reply is read, as one WriteFile does on a pipe.
    for (int sent = 0; sent < request.size();) {
        if (!waitFor(fd, POLLOUT, clock))
            return false;
        const ssize_t n = ::send(fd, request.constData() + sent, std::size_t(request.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;   // it may have answered before reading, as it does a caller it turns away
        sent += int(n);
    }
    QByteArray in(replySize, '\0');
    for (int got = 0; got < replySize;) {
        if (!waitFor(fd, POLLIN, clock))
            return false;
        const ssize_t n = ::recv(fd, in.data() + got, std::size_t(replySize - got), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        got += int(n);
    }
    *reply = in;
    return true;
}

bool HelperPipe::admitted()
{
    if (m_handle < 0)
        return false;
    const int fd = int(m_handle);
    // No request: the service reads an empty one and refuses it as such,
    // unless it turned this caller away before reading anything.
    ::shutdown(fd, SHUT_WR);
    QElapsedTimer clock;
    clock.start();
    unsigned char in[servicerecords::kReplySize];
    std::size_t got = 0;
    while (got < sizeof in && waitFor(fd, POLLIN, clock)) {
        const ssize_t n = ::recv(fd, in + got, sizeof in - got, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    close();
    return got < sizeof in || servicerecords::replyExecuted(in)
           || servicerecords::replyExitCode(in) != servicerecords::REFUSED_CALLER;
}

void HelperPipe::close()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = -1;
}

bool readLaunchReport(const QString &pipeName, LaunchReport *report)
{
    QFile f(QFile::decodeName(callerFolderEntry(pipeName, servicerecords::kLaunchReportName)));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // OpenVPN's output is capped by the service; read no more than that.
    const QList<QByteArray> lines = f.read(512 * 1024).split('\n');
    const QByteArray prefix(servicerecords::kReportPrefix);
    QList<QByteArray> openvpn;
    LaunchReport r;
    for (const QByteArray &line : lines) {
        if (!line.startsWith(prefix)) {
            openvpn << line;
            continue;
        }
        const QByteArray own = line.mid(prefix.size());
        if (own.startsWith(servicerecords::kReportRefused)) {
            r.refused = true;
            r.refusal = QString::fromUtf8(own.mid(int(std::strlen(servicerecords::kReportRefused))));
        } else if (own.startsWith(servicerecords::kReportEnded)) {
            r.ended = true;
            r.openvpnError = openvpnErrorLine(openvpn);
        }
    }
    *report = r;
    return true;
}

} // namespace platform
