#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>
#include <memory>

namespace platform {

// Echo request time-out and payload shared by every backend.
constexpr int ICMP_ECHO_TIMEOUT_MS = 2000;
constexpr int ICMP_ECHO_PAYLOAD_SIZE = 32;

// "Data Buffer" with its terminating zero, then 20 zero bytes: 32 bytes.
QByteArray icmpEchoPayload();

// Dotted IPv4 text to an address in network byte order, by inet_addr's rules
// (so "255.255.255.255" and anything unparsable are refused).
bool parseIPv4(const QString &host, quint32 *addressNetworkOrder);

struct IcmpEchoReply
{
    quint64 token = 0;
    bool ok = false;      // false: the backend knows the echo failed
    int roundTripMs = 0;
    QString error;        // why, when !ok
};

// One ICMP channel with many echo requests in flight at once. All calls come
// from one thread (the ping engine's dispatcher); time-outs are the caller's
// business: it calls forget() for a request that waited too long.
class IcmpEchoChannel
{
public:
    enum class Kind { Datagram, Raw, IcmpApi, Fake };

    virtual ~IcmpEchoChannel() = default;
    virtual Kind kind() const = 0;
    // Sends one request. False (with *error) when it could not leave, e.g.
    // no route: that echo has failed already.
    virtual bool send(quint32 addressNetworkOrder, quint64 token, QString *error) = 0;
    // Waits at most waitMs for answers and appends one entry per request
    // that was answered (or failed) since the last call.
    virtual void collect(int waitMs, QVector<IcmpEchoReply> *out) = 0;
    // The request timed out: a late answer for it must not be reported.
    virtual void forget(quint64 token) = 0;
};

// Linux: an ICMP datagram socket where net.ipv4.ping_group_range admits the
// process's group, else a raw socket where the process may open one.
// Windows: the IP Helper ICMP handle. Null (with *error) when neither works.
std::unique_ptr<IcmpEchoChannel> openIcmpEchoChannel(QString *error);

} // namespace platform
