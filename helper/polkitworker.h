#pragma once
// Asks polkit about callers outside the group on a thread of its own, one
// question at a time, so a polkit that answers slowly (or is kept busy on
// purpose) holds up only those callers: never the loop that accepts and
// reads connections, root or the group's members.
#include "polkitauth.h"

#include <sys/types.h>

#include <QVector>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace helper {

class PolkitWorker
{
public:
    struct Answer
    {
        quint64 connection = 0;
        PolkitVerdict verdict = PolkitVerdict::NotAllowed;
    };

    PolkitWorker();
    // Waits for the question being asked (at most polkit's time limit);
    // those still waiting are dropped.
    ~PolkitWorker();
    PolkitWorker(const PolkitWorker &) = delete;
    PolkitWorker &operator=(const PolkitWorker &) = delete;

    // polkitAuthorizes(pid, uid), answered later under the connection's
    // number; late, without asking, once the connection's deadline
    // (monotonicMs) has passed before its turn.
    void ask(quint64 connection, pid_t pid, uid_t uid, qint64 deadline);
    // Readable while answers wait to be taken.
    int fd() const { return m_eventFd; }
    QVector<Answer> takeAnswers();

private:
    struct Question
    {
        quint64 connection;
        pid_t pid;
        uid_t uid;
        qint64 deadline;
    };
    void run();

    int m_eventFd = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Question> m_questions;
    QVector<Answer> m_answers;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace helper
