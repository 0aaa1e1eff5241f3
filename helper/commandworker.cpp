#include "commandworker.h"

#include "servicerecords.h"

#include <chrono>

namespace helper {

CommandWorker::CommandWorker(LogLimiter *log)
    : m_log(log)
    , m_thread([this] { run(); })
{
}

CommandWorker::~CommandWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    for (const Job &job : m_jobs)
        SocketServer::answer(job.fd, false, servicerecords::REFUSED_BUSY);
}

bool CommandWorker::enqueue(int fd, const Caller &caller, const ParsedCommand &command, const QString &logText)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int &n = m_perCaller[caller.uid];
        if (n >= kMaxQueuedPerCaller)
            return false;
        ++n;
        m_jobs.push_back({fd, caller, command, logText});
    }
    m_wake.notify_one();
    return true;
}

void CommandWorker::run()
{
    for (;;) {
        // The main loop logs through m_log too; each flushes it after its
        // own lines and before it sleeps, so whichever held a line back
        // wakes to count it.
        const qint64 countDue = m_log->flush(monotonicMs());
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto ready = [this] { return m_stop || !m_jobs.empty(); };
            if (countDue < 0)
                m_wake.wait(lock, ready);
            else if (!m_wake.wait_for(lock, std::chrono::milliseconds(countDue), ready))
                continue;
            if (m_stop)
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        int exitCode = 0;
        bool executed;
        {
            // What the tools report names the caller, and is held back with
            // the caller's other lines.
            CallerLines lines(m_log, job.caller.uid);
            executed = executeParsed(job.command, &exitCode);
        }
        // The caller never waits for the log.
        SocketServer::answer(job.fd, executed, executed ? exitCode : int(servicerecords::REFUSED_FAILED));
        m_log->log(job.caller.uid, QStringLiteral("uid %1: \"%2\": executed = %3, exit code %4")
                                      .arg(job.caller.uid).arg(job.logText, executed ? QStringLiteral("true") : QStringLiteral("false"))
                                      .arg(exitCode));
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_perCaller[job.caller.uid] == 0)
            m_perCaller.remove(job.caller.uid);
    }
}

} // namespace helper
