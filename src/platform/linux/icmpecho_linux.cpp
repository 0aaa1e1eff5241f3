/*
 * Sends ICMP echo requests over IPv4 and matches the answers to the caller's tokens.
 * openIcmpEchoChannel tries a datagram socket first and a raw one second, and hands the descriptor
 * to a SocketChannel. Its send files each request under a sequence number; collect reads what has
 * arrived and passes it to handle, which turns a matching answer into an IcmpEchoReply. A request
 * stays filed until it is answered or the caller calls forget, as nothing here times it out.
 */
#include "platform/icmpecho.h"

#include <QHash>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

bool parseIPv4(const QString &host, quint32 *addressNetworkOrder)
{
    const in_addr_t a = ::inet_addr(host.toUtf8().constData());
    if (a == INADDR_NONE)
        return false;
    *addressNetworkOrder = a;
    return true;
}

namespace {

// Uses CLOCK_REALTIME because SO_TIMESTAMPNS stamps arrivals with that clock, and the two times
// are subtracted.
qint64 nowRealtimeNs()
{
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Adds the bytes as big-endian 16-bit words, an odd last byte counting as a high half, and returns
// the complement. The bytes 08 00 12 34 add up to 0x1a34, which gives 0xe5cb.
quint16 checksum(const unsigned char *p, size_t n)
{
    quint32 sum = 0;
    for (; n > 1; p += 2, n -= 2)
        sum += quint32(p[0]) << 8 | p[1];
    if (n)
        sum += quint32(p[0]) << 8;
    // Folds the carries back in until 16 bits are left: 0x1fffe becomes 0xffff.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

QString errnoText(int e)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(::strerror(e))).arg(e);
}

// Owns the descriptor and closes it when destroyed. m_pending and m_seqOfToken are two views of
// the same requests, so code that adds or removes one must change both.
class SocketChannel final : public IcmpEchoChannel
{
public:
    SocketChannel(int fd, Kind kind) : m_fd(fd), m_kind(kind)
    {
        std::random_device rd;
        m_id = quint16(rd());
        m_seq = quint16(rd());
        m_payload = icmpEchoPayload();
        // Thousands of answers can arrive before the dispatcher reads them.
        const int want = 8 << 20;
        // SO_RCVBUFFORCE may exceed the system's limit but needs CAP_NET_ADMIN; the plain option
        // is capped at that limit.
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
        // The kernel's arrival time keeps round trips honest while the
        // dispatcher is busy sending.
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        if (m_kind == Kind::Raw) {
            // A raw socket sees every ICMP message of the host; keep only echo replies.
            icmp_filter filter;
            // A set bit blocks its message type, so only the bit of ICMP_ECHOREPLY stays clear.
            filter.data = ~(1u << ICMP_ECHOREPLY);
            ::setsockopt(m_fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        }
    }
    ~SocketChannel() override { ::close(m_fd); }

    Kind kind() const override { return m_kind; }

    bool send(quint32 address, quint64 token, QString *error) override
    {
        // Searches from m_seq for a number not in flight; quint16 wraps from 65535 to 0, so the
        // loop can reach all of them.
        quint16 seq = m_seq;
        // 65536 requests in flight would be needed to run out of numbers.
        for (int i = 0; i < 0x10000 && m_pending.contains(seq); ++i)
            ++seq;
        if (m_pending.contains(seq)) {
            *error = QStringLiteral("too many echo requests in flight");
            return false;
        }
        m_seq = quint16(seq + 1);

        unsigned char packet[8 + ICMP_ECHO_PAYLOAD_SIZE];
        packet[0] = ICMP_ECHO;
        packet[1] = 0;
        // The checksum covers its own field, which has to be zero while the sum is taken.
        packet[2] = packet[3] = 0;
        packet[4] = quint8(m_id >> 8);
        packet[5] = quint8(m_id);
        packet[6] = quint8(seq >> 8);
        packet[7] = quint8(seq);
        memcpy(packet + 8, m_payload.constData(), ICMP_ECHO_PAYLOAD_SIZE);
        const quint16 sum = checksum(packet, sizeof packet);   // the kernel redoes it for datagram sockets
        packet[2] = quint8(sum >> 8);
        packet[3] = quint8(sum);

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        const qint64 sent = nowRealtimeNs();
        ssize_t n;
        do {
            n = ::sendto(m_fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            *error = errnoText(errno);
            return false;
        }
        // Filed only after a successful send, so a failed one leaves nothing to forget.
        m_pending.insert(seq, Pending{token, address, sent});
        m_seqOfToken.insert(token, seq);
        return true;
    }

    // Waits up to waitMs for the first datagram, then reads without blocking until the socket is
    // empty. A timeout or failed poll leaves out unchanged.
    void collect(int waitMs, QVector<IcmpEchoReply> *out) override
    {
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, waitMs) <= 0)
            return;
        for (;;) {
            unsigned char buf[1500];
            char control[256];
            sockaddr_in from{};
            iovec iov{buf, sizeof buf};
            // recvmsg overwrites the name and control lengths, so the header is set up afresh for
            // each datagram.
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_fd, &msg, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;   // EAGAIN: drained; anything else: the requests time out
            }
            qint64 arrived = 0;
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    arrived = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
                }
            }
            // Without a kernel timestamp the current time stands in, which adds the time the
            // packet spent queued.
            if (!arrived)
                arrived = nowRealtimeNs();
            handle(buf, size_t(n), from.sin_addr.s_addr, arrived, out);
        }
    }

    // Frees the sequence number of a request the caller gave up on. A token already answered is no
    // longer filed and is ignored.
    void forget(quint64 token) override
    {
        const auto it = m_seqOfToken.find(token);
        if (it == m_seqOfToken.end())
            return;
        m_pending.remove(it.value());
        m_seqOfToken.erase(it);
    }

private:
    // The address is in network byte order, so handle can compare it directly with the sender's.
    struct Pending
    {
        quint64 token;
        quint32 address;
        qint64 sentNs;
    };

    // Appends a reply only if the datagram passes each check down to the payload; otherwise it is
    // dropped and the request stays pending.
    void handle(const unsigned char *p, size_t n, quint32 from, qint64 arrivedNs, QVector<IcmpEchoReply> *out)
    {
        if (m_kind == Kind::Raw) {
            // A raw socket hands over the IP header too.
            if (n < 20)
                return;
            // The low four bits count 32-bit words: 0x45 gives 5, so a header of 20 bytes.
            const size_t ihl = size_t(p[0] & 0x0f) * 4;
            if (ihl < 20 || n < ihl)
                return;
            p += ihl;
            n -= ihl;
        }
        if (n < 8 || p[0] != ICMP_ECHOREPLY || p[1] != 0)
            return;
        const quint16 id = quint16(p[4] << 8 | p[5]);
        const quint16 seq = quint16(p[6] << 8 | p[7]);
        // A datagram socket's identifier is the kernel's; it only delivers
        // that socket's replies. A raw socket sees everyone's.
        if (m_kind == Kind::Raw && id != m_id)
            return;
        const auto it = m_pending.find(seq);
        if (it == m_pending.end() || it->address != from)
            return;
        if (n - 8 != size_t(ICMP_ECHO_PAYLOAD_SIZE) || memcmp(p + 8, m_payload.constData(), ICMP_ECHO_PAYLOAD_SIZE) != 0)
            return;
        IcmpEchoReply r;
        r.token = it->token;
        r.ok = true;
        // Rounds down to whole milliseconds: 1900000 ns gives 1. The wall clock can be set back in
        // between, so a negative difference counts as 0.
        r.roundTripMs = int(qMax<qint64>(0, arrivedNs - it->sentNs) / 1000000);
        out->append(r);
        // Reads the token through the iterator, so it has to come before the erase.
        m_seqOfToken.remove(it->token);
        m_pending.erase(it);
    }

    int m_fd;
    Kind m_kind;
    quint16 m_id = 0;
    quint16 m_seq = 0;
    QByteArray m_payload;
    QHash<quint16, Pending> m_pending;
    QHash<quint64, quint16> m_seqOfToken;
};

} // namespace

std::unique_ptr<IcmpEchoChannel> openIcmpEchoChannel(QString *error)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0)
        return std::make_unique<SocketChannel>(fd, IcmpEchoChannel::Kind::Datagram);
    // Saved because the next socket call can overwrite errno, and the message reports both
    // failures.
    const int dgramErrno = errno;
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0)
        return std::make_unique<SocketChannel>(fd, IcmpEchoChannel::Kind::Raw);
    const int rawErrno = errno;
    if (error)
        *error = QStringLiteral("no ICMP socket: datagram %1 (is the group in net.ipv4.ping_group_range?), raw %2")
                     .arg(errnoText(dgramErrno), errnoText(rawErrno));
    return nullptr;
}

} // namespace platform
