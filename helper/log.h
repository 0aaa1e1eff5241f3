#pragma once
// The helper logs to stderr, one line per event (the journal under systemd).
// Lines a caller can make it write in a loop go through a LogLimiter: the
// journal, past its rate limit (10 000 lines in 30 s by default), would drop
// every line of the service, other callers' included.
#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

#include <mutex>
#include <sys/types.h>

namespace helper {

void logLine(const QString &line);

// CLOCK_MONOTONIC in milliseconds: the deadlines and the log limits.
qint64 monotonicMs();

// What a caller's requests did, per uid: a connect and its disconnect with
// every protection on write some 20 lines, which go out whole; a loop of
// requests gets 4 lines a second.
constexpr int kCallerLinesBurst = 64;
constexpr qint64 kCallerLinesIntervalMs = 250;

// Lets through `burst` lines per uid at once, then one per intervalMs; a
// line held back is counted in the uid's next line that goes out, or in a
// line of its own once the uid may write one again (flush()), so a caller
// who stops right after its burst hides nothing. Used from any thread.
class LogLimiter
{
public:
    // what: the kind of lines, for the line that counts them, e.g. "about
    // requests that ran".
    LogLimiter(int burst, qint64 intervalMs, const QString &what);
    // Writes every count still due: a stopping helper leaves none out.
    ~LogLimiter();
    LogLimiter(const LogLimiter &) = delete;
    LogLimiter &operator=(const LogLimiter &) = delete;

    void log(uid_t uid, const QString &line);
    // Whether a line of uid's at `now` goes out; *held: how many of uid's
    // were held back since its last line that went out.
    bool pass(uid_t uid, qint64 now, int *held);
    // Writes a count line for each uid with lines held back that may write
    // one at `now` (every one with `all`); returns the ms until the next is
    // due, -1 when none is held back.
    qint64 flush(qint64 now, bool all = false);
    // What flush() writes: (uid, lines held back), taking a line of the
    // uid's allowance each.
    QVector<QPair<uid_t, int>> takeCounts(qint64 now, bool all, qint64 *nextMs);

private:
    struct Allowance
    {
        int lines = 0;     // that may go out now
        qint64 since = 0;  // when the next one began to accrue
        int held = 0;
    };
    void refill(Allowance &a, qint64 now) const;

    QString countLine(uid_t uid, int held) const;

    const int m_burst;
    const qint64 m_intervalMs;
    const QString m_what;
    std::mutex m_mutex;
    QHash<uid_t, Allowance> m_uids;
};

// While one lives, what its thread logs is about a command of this caller's:
// each line names the uid and goes through the limiter.
class CallerLines
{
public:
    CallerLines(LogLimiter *limiter, uid_t uid);
    ~CallerLines();
    CallerLines(const CallerLines &) = delete;
    CallerLines &operator=(const CallerLines &) = delete;

private:
    LogLimiter *m_limiter;
    uid_t m_uid;
    const CallerLines *m_outer;
    friend void logLine(const QString &line);
};

} // namespace helper
