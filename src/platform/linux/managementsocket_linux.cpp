#include "platform/managementsocket.h"

#include "platform/linux/helperfolder_linux.h"
#include "servicerecords.h"

#include <QByteArray>
#include <QDebug>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

bool socketStartup(int *)
{
    return true;
}

void socketCleanup()
{
}

int findFreeLoopbackPort()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *result = nullptr;
    if (::getaddrinfo("127.0.0.1", nullptr, &hints, &result) != 0)
        return -1;
    int port = -1;
    const int fd = ::socket(result->ai_family, result->ai_socktype | SOCK_CLOEXEC, result->ai_protocol);
    if (fd >= 0) {
        // getaddrinfo without a service leaves the port 0: the system picks one.
        if (::bind(fd, result->ai_addr, result->ai_addrlen) == 0) {
            sockaddr_storage name{};
            socklen_t len = sizeof(name);
            if (::getsockname(fd, reinterpret_cast<sockaddr *>(&name), &len) == 0) {
                if (name.ss_family == AF_INET)
                    port = ntohs(reinterpret_cast<sockaddr_in *>(&name)->sin_port);
                else if (name.ss_family == AF_INET6)
                    port = ntohs(reinterpret_cast<sockaddr_in6 *>(&name)->sin6_port);
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(result);
    return port;
}

// On Linux the helper serves OpenVPN's management interface on a Unix socket
// in this user's folder, named after the port, which only this user can
// reach: a loopback TCP port would be open to every local user.
ConnectResult connectLoopback(int port, SocketHandle *socket)
{
    const QByteArray path = callerFolderEntry(QString::fromLatin1(servicerecords::kServiceName),
                                              servicerecords::kManagementSocketPrefix + QByteArray::number(port));
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (std::size_t(path.size()) >= sizeof addr.sun_path) {
        qDebug() << "management socket path too long:" << path;
        return ConnectResult::ResolveFailed;
    }
    std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qDebug() << "socket failed with error" << errno;
        return ConnectResult::SocketFailed;
    }
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return ConnectResult::Refused;   // not there yet, or not listening yet
    }
    *socket = fd;
    return ConnectResult::Connected;
}

int sendAll(SocketHandle socket, const char *data, int len)
{
    int sent = 0;
    while (sent < len) {
        // MSG_NOSIGNAL: a peer that went away must not kill the client.
        const ssize_t n = ::send(static_cast<int>(socket), data + sent, size_t(len - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        sent += int(n);
    }
    return sent;
}

int receiveSome(SocketHandle socket, char *buffer, int len)
{
    ssize_t n;
    do {
        n = ::recv(static_cast<int>(socket), buffer, size_t(len), 0);
    } while (n < 0 && errno == EINTR);
    return int(n);
}

void closeSocket(SocketHandle socket)
{
    if (socket != InvalidSocket) {
        // Wakes a reader blocked on the same socket before the handle goes.
        ::shutdown(static_cast<int>(socket), SHUT_RDWR);
        ::close(static_cast<int>(socket));
    }
}

void shutdownSocket(SocketHandle socket)
{
    if (socket != InvalidSocket)
        ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void secureZero(void *data, std::size_t len)
{
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (len--)
        *p++ = 0;
}

} // namespace platform
