/*
 * Winsock calls behind a TCP connection to 127.0.0.1. socketStartup() must succeed before the
 * other socket functions work, and socketCleanup() balances it. A caller can get a port from
 * findFreeLoopbackPort(), connect with connectLoopback(), pass data with sendAll() and
 * receiveSome(), and end with closeSocket().
 */
#include "platform/managementsocket.h"

#include <QByteArray>
#include <QDebug>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace platform {

namespace {
// The two invalid values are mapped explicitly, so neither side relies on the other's number.
SOCKET toSocket(SocketHandle h)
{
    return h == InvalidSocket ? INVALID_SOCKET : static_cast<SOCKET>(h);
}
} // namespace

bool socketStartup(int *error)
{
    // Asks for Winsock 2.2.
    WSADATA data;
    const int rc = ::WSAStartup(0x0202, &data);
    if (rc != 0) {
        if (error)
            *error = rc;
        return false;
    }
    return true;
}

void socketCleanup()
{
    ::WSACleanup();
}

// Binds to port 0, which makes the system choose a free port, and returns its number or -1. The
// socket is closed again, so the port is not reserved for the caller.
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
    SOCKET s = ::socket(result->ai_family, result->ai_socktype, result->ai_protocol);
    if (s != INVALID_SOCKET) {
        if (::bind(s, result->ai_addr, int(result->ai_addrlen)) != SOCKET_ERROR) {
            sockaddr_storage name{};
            int len = sizeof(name);
            // bind() does not report the chosen port; getsockname() does, in network byte order.
            if (::getsockname(s, reinterpret_cast<sockaddr *>(&name), &len) == 0) {
                if (name.ss_family == AF_INET)
                    port = ntohs(reinterpret_cast<sockaddr_in *>(&name)->sin_port);
                else if (name.ss_family == AF_INET6)
                    port = ntohs(reinterpret_cast<sockaddr_in6 *>(&name)->sin6_port);
            }
        }
        ::closesocket(s);
    }
    ::freeaddrinfo(result);
    return port;
}

ConnectResult connectLoopback(int port, SocketHandle *socket)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *result = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int rc = ::getaddrinfo("127.0.0.1", service.constData(), &hints, &result);
    if (rc != 0) {
        qDebug() << "getaddrinfo failed with error" << rc;
        return ConnectResult::ResolveFailed;
    }
    SOCKET connected = INVALID_SOCKET;
    for (addrinfo *a = result; a; a = a->ai_next) {
        SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        // A socket that cannot be created ends the search, while a failed connect() moves on to
        // the next address.
        if (s == INVALID_SOCKET) {
            qDebug() << "socket failed with error" << ::WSAGetLastError();
            ::freeaddrinfo(result);
            return ConnectResult::SocketFailed;
        }
        if (::connect(s, a->ai_addr, int(a->ai_addrlen)) != SOCKET_ERROR) {
            connected = s;
            break;
        }
        ::closesocket(s);
    }
    ::freeaddrinfo(result);
    // Stands for every failed connect(), a time-out included.
    if (connected == INVALID_SOCKET)
        return ConnectResult::Refused;
    *socket = static_cast<SocketHandle>(connected);
    return ConnectResult::Connected;
}

// send() may take less than offered: if 6 of 10 bytes go, the next round sends 4 from data + 6. A
// len of 0 returns 0 without sending.
int sendAll(SocketHandle socket, const char *data, int len)
{
    int sent = 0;
    while (sent < len) {
        const int n = ::send(toSocket(socket), data + sent, len - sent, 0);
        if (n == SOCKET_ERROR || n <= 0)
            return -1;
        sent += n;
    }
    return sent;
}

// Returns 0 once the peer has closed, and a negative value on error.
int receiveSome(SocketHandle socket, char *buffer, int len)
{
    return ::recv(toSocket(socket), buffer, len, 0);
}

void closeSocket(SocketHandle socket)
{
    if (socket != InvalidSocket) {
        ::shutdown(toSocket(socket), SD_BOTH);
        ::closesocket(toSocket(socket));
    }
}

// The handle stays allocated; closeSocket() still has to free it.
void shutdownSocket(SocketHandle socket)
{
    if (socket != InvalidSocket)
        ::shutdown(toSocket(socket), SD_BOTH);
}

void secureZero(void *data, std::size_t len)
{
    ::SecureZeroMemory(data, len);
}

} // namespace platform
