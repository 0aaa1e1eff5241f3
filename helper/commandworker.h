#pragma once
// Runs the parsed command lines one after another on a thread of their own,
// so a slow tool never stops the helper from reading other requests, and
// answers each caller when its command has finished. The commands change
// shared system state (routes, resolv.conf, the firewall table), so one at
// a time; each caller may have only a few waiting.
#include "commandgrammar.h"
#include "log.h"
#include "socketserver.h"

#include <QHash>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace helper {

class CommandWorker
{
public:
    static constexpr int kMaxQueuedPerCaller = 4;

    // What the commands and their tools report goes through log, per uid.
    explicit CommandWorker(LogLimiter *log);
    // Finishes the command that runs; those still waiting are refused.
    ~CommandWorker();
    CommandWorker(const CommandWorker &) = delete;
    CommandWorker &operator=(const CommandWorker &) = delete;

    // Takes over fd; false (fd untouched) when this caller has
    // kMaxQueuedPerCaller commands waiting or running already.
    bool enqueue(int fd, const Caller &caller, const ParsedCommand &command, const QString &logText);

private:
    struct Job
    {
        int fd = -1;
        Caller caller;
        ParsedCommand command;
        QString logText;
    };
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    QHash<uid_t, int> m_perCaller;   // waiting or running
    LogLimiter *m_log;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace helper
