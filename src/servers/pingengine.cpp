/*
 * Sends ICMP echoes from one background thread and reports each result through a callback.
 * submit() records a job and starts the thread if none is running; dispatch() sends in batches,
 * collects replies and expires old requests, and finish() delivers the outcome. Presence in m_jobs
 * is what makes a ticket live: whoever removes the entry decides its fate. Where both mutexes are
 * held, m_callbackMutex is taken before m_mutex.
 */
#include "pingengine.h"

#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Requests sent before the dispatcher reads answers again: keeps the
// socket's receive queue short on a fast path such as loopback.
constexpr size_t SEND_BATCH = 64;
// Longest wait for answers, so newly queued requests leave without delay.
constexpr int MAX_WAIT_MS = 10;

} // namespace

PingEngine::PingEngine(ChannelFactory factory, int timeoutMs)
    : m_timeoutMs(timeoutMs)
    , m_factory(std::move(factory))
{
}

PingEngine::~PingEngine()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    // Joined with m_mutex released, because the dispatcher needs it to see m_stopping.
    if (m_thread.joinable())
        m_thread.join();
}

PingEngine &PingEngine::shared()
{
    static PingEngine engine;
    return engine;
}

quint64 PingEngine::submit(const QString &host, Done done)
{
    quint32 address = 0;
    const bool parsed = platform::parseIPv4(host, &address);
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 ticket = m_nextTicket++;
    if (!parsed || m_stopping) {
        // m_mutex is released first to keep the lock order. Here done runs before the caller has
        // received its ticket.
        lock.unlock();
        std::lock_guard<std::recursive_mutex> cb(m_callbackMutex);
        done(false, 0, QString());
        return ticket;
    }
    m_jobs.emplace(ticket, Job{address, std::move(done)});
    m_queue.push_back(ticket);
    // Joining under m_mutex cannot deadlock: the dispatcher clears m_running in its last use of
    // that mutex. The join is required, since assigning to a joinable std::thread terminates the
    // program. A submit() from inside done finds m_running true and just queues.
    if (!m_running) {
        // The previous dispatcher has left its loop; it only has its
        // channel to close.
        if (m_thread.joinable())
            m_thread.join();
        m_running = true;
        m_thread = std::thread([this] { dispatch(); });
    }
    return ticket;
}

void PingEngine::cancel(quint64 ticket)
{
    // Waits for a done running on another thread, so the caller must not hold a lock that done
    // needs. The mutex is recursive, so done itself may cancel. The ticket may remain in the queue
    // or in deadlines, where the dispatcher drops it.
    std::lock_guard<std::recursive_mutex> cb(m_callbackMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.erase(ticket);
}

void PingEngine::setChannelFactory(ChannelFactory factory)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_factory = std::move(factory);
}

int PingEngine::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_jobs.size());
}

bool PingEngine::dispatcherRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void PingEngine::finish(quint64 ticket, bool ok, int ms, const QString &error)
{
    std::lock_guard<std::recursive_mutex> cb(m_callbackMutex);
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_jobs.find(ticket);
        if (it == m_jobs.end())
            return;   // cancelled
        // Taking the job out before the call makes done run once at most: a reply arriving after
        // the time-out finds no entry. m_mutex is free again when done runs, so done may submit
        // more.
        done = std::move(it->second.done);
        m_jobs.erase(it);
    }
    done(ok, ms, error);
}

void PingEngine::dispatch()
{
    ChannelFactory factory;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        factory = m_factory;
    }
    // No channel fails every echo of the pass without a debug line: only an
    // echo that was sent and failed is logged.
    QString openError;
    std::unique_ptr<platform::IcmpEchoChannel> channel = factory(&openError);

    std::deque<std::pair<quint64, Clock::time_point>> deadlines;   // send order = deadline order
    std::vector<std::pair<quint64, quint32>> batch;
    QVector<platform::IcmpEchoReply> replies;
    std::vector<quint64> expired;
    for (;;) {
        batch.clear();
        bool moreQueued = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                break;
            while (batch.size() < SEND_BATCH && !m_queue.empty()) {
                const quint64 t = m_queue.front();
                m_queue.pop_front();
                const auto it = m_jobs.find(t);
                if (it != m_jobs.end())
                    batch.emplace_back(t, it->second.address);
            }
            moreQueued = !m_queue.empty();
        }

        for (const auto &job : batch) {
            QString error;
            if (!channel) {
                finish(job.first, false, 0, QString());
                continue;
            }
            if (channel->send(job.second, job.first, &error))
                deadlines.emplace_back(job.first, Clock::now() + std::chrono::milliseconds(m_timeoutMs));
            else
                finish(job.first, false, 0, error);
        }

        if (channel) {
            int waitMs = 0;
            // While requests are queued the wait is 0. With 130 queued, rounds of 64 and 64 poll
            // without waiting, and the round with the last 2 may wait. The + 1 makes up for
            // truncation: 3.6 ms left becomes 4, not 3.
            if (!moreQueued && !deadlines.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadlines.front().second - Clock::now()).count() + 1;
                waitMs = int(qBound<qint64>(0, left, MAX_WAIT_MS));
            }
            replies.clear();
            channel->collect(waitMs, &replies);
            for (const platform::IcmpEchoReply &r : replies)
                finish(r.token, r.ok, r.roundTripMs, r.error);
        }

        // Drop the front entries that were answered or cancelled, and time
        // out those whose deadline has passed.
        expired.clear();
        {
            const auto now = Clock::now();
            std::lock_guard<std::mutex> lock(m_mutex);
            // Stops at the first live entry whose time is not up; later ones have later deadlines.
            // Expired tickets are gathered first because finish() locks m_mutex itself.
            while (!deadlines.empty()) {
                const quint64 t = deadlines.front().first;
                const bool open = m_jobs.count(t) != 0;
                if (open && deadlines.front().second > now)
                    break;
                if (open)
                    expired.push_back(t);
                else if (channel)
                    channel->forget(t);
                deadlines.pop_front();
            }
        }
        for (const quint64 t : expired) {
            // No null check is needed: entries get into deadlines only after a successful send on
            // the channel.
            channel->forget(t);
            finish(t, false, 0, QStringLiteral("timed out"));
        }

        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked and cleared under one lock, so a submit() either is seen here or finds m_running
        // false and starts a new thread.
        if (m_queue.empty() && deadlines.empty()) {
            m_running = false;
            break;
        }
    }
    // Requests still in flight when the engine is destroyed report nothing.
    channel.reset();
}
