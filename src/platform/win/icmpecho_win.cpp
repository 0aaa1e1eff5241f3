#include "platform/icmpecho.h"

#include <QHash>

#include <winsock2.h>
#include <windows.h>
#include <winternl.h>
#ifndef PIO_APC_ROUTINE_DEFINED
#define PIO_APC_ROUTINE_DEFINED   // typed APC routine in icmpapi.h
#endif
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstring>

#ifdef _MSC_VER
#pragma comment(lib, "iphlpapi.lib")
#pragma comment(lib, "ws2_32.lib")
#endif

namespace platform {

bool parseIPv4(const QString &host, quint32 *addressNetworkOrder)
{
    const unsigned long a = ::inet_addr(host.toUtf8().constData());
    if (a == INADDR_NONE)
        return false;
    *addressNetworkOrder = quint32(a);
    return true;
}

namespace {

// IcmpSendEcho waits for its one answer; thousands of servers would need
// thousands of threads. Its asynchronous twin IcmpSendEcho2 queues an APC
// instead, which runs on the sending thread while it waits alertably in
// collect(), so one thread keeps every request in flight.
class IcmpApiChannel final : public IcmpEchoChannel
{
public:
    explicit IcmpApiChannel(HANDLE handle) : m_handle(handle), m_payload(icmpEchoPayload()) {}

    ~IcmpApiChannel() override
    {
        // The reply buffers belong to the system until each APC has run;
        // every request ends by itself within the time-out.
        const ULONGLONG until = ::GetTickCount64() + ICMP_ECHO_TIMEOUT_MS + 1000;
        while (m_outstanding > 0 && ::GetTickCount64() < until)
            ::SleepEx(50, TRUE);
        ::IcmpCloseHandle(m_handle);
    }

    Kind kind() const override { return Kind::IcmpApi; }

    bool send(quint32 address, quint64 token, QString *error) override
    {
        auto *r = new Request;
        r->channel = this;
        r->token = token;
        ::SetLastError(0);
        const DWORD n = ::IcmpSendEcho2(m_handle, nullptr, &IcmpApiChannel::onApc, r, IPAddr(address),
                                        const_cast<char *>(m_payload.constData()), WORD(ICMP_ECHO_PAYLOAD_SIZE),
                                        nullptr, r->reply, DWORD(sizeof r->reply), DWORD(ICMP_ECHO_TIMEOUT_MS));
        const DWORD err = ::GetLastError();
        if (n == 0 && err != ERROR_IO_PENDING) {
            delete r;
            *error = QString::number(err);
            return false;
        }
        ++m_outstanding;
        m_requests.insert(token, r);
        return true;
    }

    void collect(int waitMs, QVector<IcmpEchoReply> *out) override
    {
        if (m_done.isEmpty())
            ::SleepEx(DWORD(qMax(0, waitMs)), TRUE);
        *out += m_done;
        m_done.clear();
    }

    void forget(quint64 token) override
    {
        Request *r = m_requests.take(token);
        if (r)
            r->forgotten = true;   // freed by its APC
    }

private:
    struct Request
    {
        IcmpApiChannel *channel = nullptr;
        quint64 token = 0;
        bool forgotten = false;
        // One reply, the request data, room for an ICMP error message and
        // the IO_STATUS_BLOCK the APC form needs. A 60-byte buffer only fits
        // the 32-bit reply structure and makes every echo fail on x64.
        alignas(8) unsigned char reply[sizeof(ICMP_ECHO_REPLY) + ICMP_ECHO_PAYLOAD_SIZE + 8 + sizeof(IO_STATUS_BLOCK)];
    };

    static VOID NTAPI onApc(PVOID context, PIO_STATUS_BLOCK, ULONG)
    {
        auto *r = static_cast<Request *>(context);
        r->channel->completed(r);
    }

    void completed(Request *r)
    {
        --m_outstanding;
        if (!r->forgotten) {
            IcmpEchoReply result;
            result.token = r->token;
            const DWORD count = ::IcmpParseReplies(r->reply, DWORD(sizeof r->reply));
            const auto *echo = reinterpret_cast<const ICMP_ECHO_REPLY *>(r->reply);
            // A router's "unreachable" also comes back as a reply: only
            // IP_SUCCESS is an answer from the server.
            if (count > 0 && echo->Status == IP_SUCCESS) {
                result.ok = true;
                result.roundTripMs = int(echo->RoundTripTime);
            } else {
                result.error = QString::number(count > 0 ? DWORD(echo->Status) : ::GetLastError());
            }
            m_done.append(result);
            m_requests.remove(r->token);
        }
        delete r;
    }

    HANDLE m_handle;
    QByteArray m_payload;
    int m_outstanding = 0;
    QHash<quint64, Request *> m_requests;
    QVector<IcmpEchoReply> m_done;
};

} // namespace

std::unique_ptr<IcmpEchoChannel> openIcmpEchoChannel(QString *error)
{
    const HANDLE h = ::IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = QStringLiteral("IcmpCreateFile failed: %1").arg(::GetLastError());
        return nullptr;
    }
    return std::make_unique<IcmpApiChannel>(h);
}

} // namespace platform
