#pragma once
#include "platform/icmpecho.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

// The echoes of every PingWrapper share this engine: one ICMP channel and
// one dispatcher thread, whatever the number of servers, so a pass over the
// whole catalogue ends in about the echo time-out. The thread and channel
// exist only while echoes are pending.
class PingEngine
{
public:
    using Done = std::function<void(bool ok, int timeMs, const QString &error)>;
    using ChannelFactory = std::function<std::unique_ptr<platform::IcmpEchoChannel>(QString *error)>;

    explicit PingEngine(ChannelFactory factory = platform::openIcmpEchoChannel,
                        int timeoutMs = platform::ICMP_ECHO_TIMEOUT_MS);
    ~PingEngine();
    PingEngine(const PingEngine &) = delete;
    PingEngine &operator=(const PingEngine &) = delete;

    // The process-wide engine the wrappers use.
    static PingEngine &shared();

    // Queues one echo to host. done runs exactly once, on the dispatcher
    // thread (or at once for an address that does not parse), unless the
    // ticket is cancelled first. It must not block: post the result on.
    quint64 submit(const QString &host, Done done);
    // After this returns, the ticket's done is not running and never will.
    void cancel(quint64 ticket);

    // For tests and tools. Applies to the next channel the engine opens.
    void setChannelFactory(ChannelFactory factory);
    int pendingCount() const;
    bool dispatcherRunning() const;

private:
    struct Job
    {
        quint32 address;
        Done done;
    };

    void dispatch();
    void finish(quint64 ticket, bool ok, int ms, const QString &error);

    const int m_timeoutMs;
    mutable std::mutex m_mutex;            // queue, in-flight set, factory, thread state
    std::recursive_mutex m_callbackMutex;  // held while done runs, so cancel can wait for it
    ChannelFactory m_factory;
    std::unordered_map<quint64, Job> m_jobs;   // queued or in flight, by ticket
    std::deque<quint64> m_queue;               // not sent yet, in submit order
    quint64 m_nextTicket = 1;
    std::thread m_thread;
    bool m_running = false;
    bool m_stopping = false;
};
