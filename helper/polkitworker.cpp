/*
 * Passes questions and verdicts between two threads through two queues under one mutex. ask()
 * queues a question and wakes run(), which takes the oldest, gets its verdict with the mutex
 * released, so ask() need not wait for it, and queues the answer. Writing the eventfd then tells a
 * polling thread to call takeAnswers().
 */
#include "polkitworker.h"

#include "polkitauth.h"
#include "socketserver.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace helper {

PolkitWorker::PolkitWorker()
    : m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_thread([this] { run(); })
{
}

PolkitWorker::~PolkitWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined before the eventfd is closed, as run() may still write to it after its last verdict.
    m_thread.join();
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

void PolkitWorker::ask(quint64 connection, pid_t pid, uid_t uid, qint64 deadline)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_questions.push_back({connection, pid, uid, deadline});
    }
    m_wake.notify_one();
}

QVector<PolkitWorker::Answer> PolkitWorker::takeAnswers()
{
    // Drained before the answers are taken: the other way round, an answer queued in between could
    // lose its wake-up. This way the worst case is a wake-up that finds no answers.
    std::uint64_t count;
    (void)!::read(m_eventFd, &count, sizeof count);
    std::lock_guard<std::mutex> lock(m_mutex);
    QVector<Answer> answers;
    answers.swap(m_answers);
    return answers;
}

void PolkitWorker::run()
{
    for (;;) {
        Question q;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_questions.empty(); });
            if (m_stop)
                return;
            q = m_questions.front();
            m_questions.pop_front();
        }
        // Only this thread asks, so polkitAuthorizes' memory of refused
        // callers needs no lock.
        // A connection given up on meanwhile costs no pkcheck run.
        const PolkitVerdict verdict = monotonicMs() < q.deadline ? polkitAuthorizes(q.pid, q.uid) : PolkitVerdict::Late;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_answers.append({q.connection, verdict});
        }
        const std::uint64_t one = 1;
        (void)!::write(m_eventFd, &one, sizeof one);
    }
}

} // namespace helper
