#pragma once
// The pieces of the OpenVPN management client that need no socket: the line
// framer, the credential quoting and the notification dispatch.
#include "connection/openvpnerror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace management {

// Sizes of the worker's fixed buffers.
constexpr int kLineBufferSize = 10000;    // one received line, terminator included
constexpr int kCommandBufferSize = 1024;  // one formatted command
// OpenVPN reads a command with its configuration lexer: one parameter holds
// at most 255 bytes.
constexpr int kMaxParameterBytes = 255;

// Cuts a byte stream into lines at each line feed. A line keeps a carriage
// return before the feed. A line longer than the line buffer is cut at
// kLineBufferSize - 1 bytes; the rest up to its line feed is dropped.
class LineFramer
{
public:
    // Feeds received bytes.
    void append(const char *data, int len);
    // Takes the next complete line (line feed removed); false if none yet.
    bool takeLine(QByteArray *line);
    // Bytes of an unfinished line (kept across reads).
    int pending() const { return int(m_buffer.size()); }
    void clear();

private:
    QByteArray m_buffer;
    QByteArray m_ready;     // complete lines, each ending in '\n'; those before m_taken are taken
    int m_taken = 0;
    bool m_discarding = false;
};

// The management protocol's quoted form of a value: inside double quotes,
// backslash and double quote are escaped with a backslash. False, with *why
// set, for a value that cannot be carried: a line break (CR or LF), a NUL, or
// more than kMaxParameterBytes bytes of UTF-8.
bool quoteParameter(const QString &value, QByteArray *quoted, QString *why);

// Why a value cannot be sent, or empty when it can.
QString unsendableReason(const QString &value);

struct Credentials
{
    QString username;
    QString password;
    QString proxyUsername;
    QString proxyPassword;
};

// What the dispatch of one line makes happen. The worker implements it;
// tests record it.
class Listener
{
public:
    virtual ~Listener() = default;
    // A formatted command, at most kCommandBufferSize bytes; the buffer is
    // wiped by the dispatcher after the call returns.
    virtual void sendCommand(const char *data, int len) = 0;
    virtual void stateNotified(const QString &state) = 0;
    virtual void tunnelUp() = 0;
    virtual void failed(OPENVPN_ERROR err) = 0;
    virtual void logLine(const QString &line) = 0;
    virtual void statistics(quint64 bytesIn, quint64 bytesOut) = 0;
};

// What a ">LOG:" line tells about the tunnel, for the leak protections.
// A server's PUSH_REPLY may come in parts ("push-continuation 2" on all but
// the last); the name servers of all parts of one reply are kept together,
// and a new reply (after a reconnect) starts a new list.
class TunnelInfo
{
public:
    void clear();
    // One line as received or as the log signal carries it.
    void feed(const QString &logLine);

    // The tunnel's link, from "TUN/TAP device X opened" or, when the device
    // outlived a restart, "Preserving previous TUN/TAP instance: X".
    QString link() const { return m_link; }
    // The IPv4 name servers pushed with "dhcp-option DNS a.b.c.d" or
    // "dns server N address a.b.c.d", in order, without repeats.
    QStringList nameServers() const { return m_servers; }
    // The last error OpenVPN logged (flag N or F), without the prefix.
    QString lastReason() const { return m_reason; }

private:
    QString m_link;
    QStringList m_servers;
    QString m_reason;
    bool m_continued = false;   // the last part said more would follow
};

class Dispatcher
{
public:
    explicit Dispatcher(Listener &listener) : m_listener(listener) {}

    // A new run: the TAP and proxy errors may be raised once again.
    void startRun();

    // One line as received, line feed removed (a carriage return may end it).
    void dispatch(const QByteArray &line, const Credentials &credentials);

private:
    void sendCredential(const char *kind, const char *realm, const QString &value);

    Listener &m_listener;
    bool m_tapReported = false;
    bool m_proxyReported = false;
};

} // namespace management
