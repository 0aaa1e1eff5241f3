/*
 * Writes log lines to stderr and limits how many each uid may cause. logLine looks for a
 * CallerLines object on its thread: without one the line goes straight out, with one it passes
 * through that object's LogLimiter. The limiter keeps an allowance per uid under m_mutex, and
 * counts the lines it holds back. Those counts leave with the uid's next line or through flush,
 * which tells its caller how long to wait before calling again.
 */
#include "log.h"

#include <cstdio>
#include <ctime>

namespace helper {

namespace {

// Points to the innermost live CallerLines of this thread; other threads have their own pointer,
// so no lock is needed.
thread_local const CallerLines *t_callerLines = nullptr;

void writeLine(const QString &line)
{
    const QByteArray l = line.toUtf8();
    std::fprintf(stderr, "vorlen-helper: %s\n", l.constData());
    std::fflush(stderr);
}

// Uids with a full allowance and nothing held are as good as unknown; they
// go once this many are kept.
constexpr int kKeptUids = 1024;

QString heldText(int held)
{
    return QStringLiteral("(and %1 more of this uid's since the last line)").arg(held);
}

} // namespace

qint64 monotonicMs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void logLine(const QString &line)
{
    if (const CallerLines *c = t_callerLines)
        c->m_limiter->log(c->m_uid, QStringLiteral("uid %1: ").arg(c->m_uid) + line);
    else
        writeLine(line);
}

LogLimiter::LogLimiter(int burst, qint64 intervalMs, const QString &what)
    : m_burst(burst)
    , m_intervalMs(intervalMs)
    , m_what(what)
{
}

LogLimiter::~LogLimiter()
{
    flush(monotonicMs(), true);
}

// Called with m_mutex held. Only whole intervals are credited and the remainder stays in since:
// with 250 ms, since 1000 and now 1600, two lines are earned and since becomes 1500, so the next
// is due at 1750.
void LogLimiter::refill(Allowance &a, qint64 now) const
{
    const qint64 earned = (now - a.since) / m_intervalMs;
    if (earned <= 0)
        return;
    a.lines = int(qMin<qint64>(m_burst, a.lines + earned));
    // A full allowance accrues nothing more.
    a.since = a.lines == m_burst ? now : a.since + earned * m_intervalMs;
}

bool LogLimiter::pass(uid_t uid, qint64 now, int *held)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Dropping a full entry with nothing held loses nothing, as the uid would get an identical one
    // on its return. Other entries stay, so the table can grow past this number.
    if (m_uids.size() >= kKeptUids) {
        for (auto it = m_uids.begin(); it != m_uids.end();) {
            refill(*it, now);
            if (it->lines == m_burst && it->held == 0)
                it = m_uids.erase(it);
            else
                ++it;
        }
    }
    auto it = m_uids.find(uid);
    if (it == m_uids.end())
        it = m_uids.insert(uid, {m_burst, now, 0});
    refill(*it, now);
    // *held is not written on this path; the count stays with the uid.
    if (it->lines == 0) {
        ++it->held;
        return false;
    }
    --it->lines;
    *held = it->held;
    it->held = 0;
    return true;
}

QVector<QPair<uid_t, int>> LogLimiter::takeCounts(qint64 now, bool all, qint64 *nextMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVector<QPair<uid_t, int>> due;
    *nextMs = -1;
    for (auto it = m_uids.begin(); it != m_uids.end(); ++it) {
        if (!it->held)
            continue;
        refill(*it, now);
        // With all, a uid without allowance is reported too, which is why the subtraction below
        // stops at 0.
        if (it->lines > 0 || all) {
            due.append({it.key(), it->held});
            it->lines = qMax(0, it->lines - 1);
            it->held = 0;
            continue;
        }
        // No line was earned, so this is the positive time left until the next one.
        const qint64 in = it->since + m_intervalMs - now;
        *nextMs = *nextMs < 0 ? in : qMin(*nextMs, in);
    }
    return due;
}

QString LogLimiter::countLine(uid_t uid, int held) const
{
    return QStringLiteral("uid %1: %2 more of this uid's since the last line, held back (lines %3)").arg(uid).arg(held).arg(m_what);
}

qint64 LogLimiter::flush(qint64 now, bool all)
{
    qint64 next = -1;
    // takeCounts has released the mutex by the time it returns, so a slow stderr does not hold up
    // threads that are in pass.
    for (const auto &c : takeCounts(now, all, &next))
        writeLine(countLine(c.first, c.second));
    return next;
}

void LogLimiter::log(uid_t uid, const QString &line)
{
    int held = 0;
    if (!pass(uid, monotonicMs(), &held))
        return;
    writeLine(held ? line + QStringLiteral(" ") + heldText(held) : line);
}

CallerLines::CallerLines(LogLimiter *limiter, uid_t uid)
    : m_limiter(limiter)
    , m_uid(uid)
    , m_outer(t_callerLines)
{
    // Scopes may nest: the previous one is kept in m_outer and restored by the destructor. They
    // must therefore end on the thread that created them, in reverse order, and before their
    // limiter does.
    t_callerLines = this;
}

CallerLines::~CallerLines()
{
    t_callerLines = m_outer;
}

} // namespace helper
