#pragma once
// Client of OpenVPN's management interface. Windows: a TCP client on the
// loopback interface (Windows Sockets 2). Linux: the helper service puts the
// interface for a port on a Unix socket only this user can reach
// (servicerecords.h), and connectLoopback connects there.
#include <cstdint>

namespace platform {

// A SOCKET on Windows (an unsigned pointer-sized value whose invalid value
// is all ones), a file descriptor elsewhere; both fit here, invalid is -1.
using SocketHandle = std::intptr_t;
constexpr SocketHandle InvalidSocket = -1;

// WSAStartup(0x0202) on Windows; nothing elsewhere. False with *error set
// when it fails.
bool socketStartup(int *error);
void socketCleanup();

// Binds a TCP socket to 127.0.0.1 port 0 and returns the port the system
// picked, or -1. The socket is closed again: the port is only a number for
// OpenVPN to bind.
int findFreeLoopbackPort();

enum class ConnectResult {
    Connected,      // *socket holds the connected handle
    Refused,        // no address accepted the connection; try again later
    ResolveFailed,  // "127.0.0.1" with the port as service did not resolve
    SocketFailed,   // a socket could not be created
};
// The management interface OpenVPN was started with for this port.
ConnectResult connectLoopback(int port, SocketHandle *socket);

// Sends until all bytes are gone; returns len, or -1 as soon as one send fails.
int sendAll(SocketHandle socket, const char *data, int len);

// One receive call; a result below 1 means error or orderly close.
int receiveSome(SocketHandle socket, char *buffer, int len);

void closeSocket(SocketHandle socket);

// Ends both directions without freeing the handle: a reader blocked on it
// returns at once, and its owner still closes it.
void shutdownSocket(SocketHandle socket);

// Overwrites a buffer that held a secret, in a way the compiler keeps.
void secureZero(void *data, std::size_t len);

} // namespace platform
