#include "../polkitauth.h"

#include "actions.h"
#include "../log.h"
#include "../socketserver.h"

#include <QFile>
#include <QHash>

#include <sys/stat.h>

namespace helper {
namespace {

// As long as a caller has to send its record: an answer later than that
// finds the connection given up on.
constexpr int kPolkitTimeoutMs = 2000;
constexpr qint64 kRefusalMemoryMs = 1000;

// Field 22 of /proc/<pid>/stat. The command name before it is in
// parentheses and may hold blanks and parentheses itself.
QByteArray processStartTime(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray stat = f.read(4096);
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return QByteArray();
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');   // fields[0] is field 3
    const QByteArray start = fields.value(19);
    bool ok = false;
    start.toULongLong(&ok);
    return ok ? start : QByteArray();
}

} // namespace

PolkitVerdict askPolkit(pid_t pid, uid_t uid);

PolkitVerdict polkitAuthorizes(pid_t pid, uid_t uid)
{
    // Asked one caller at a time (polkitworker.h) before a connection is
    // read: a refused uid is not asked about again for a second, so a local
    // user cannot keep the other callers of polkit waiting with pkcheck runs.
    static QHash<uid_t, qint64> refusedAt;
    const auto last = refusedAt.constFind(uid);
    if (last != refusedAt.constEnd() && monotonicMs() - *last < kRefusalMemoryMs)
        return PolkitVerdict::NotAllowed;
    const PolkitVerdict verdict = askPolkit(pid, uid);
    // The second counts from the answer: pkcheck may take up to its timeout.
    if (verdict == PolkitVerdict::Allowed)
        refusedAt.remove(uid);
    else
        refusedAt.insert(uid, monotonicMs());
    return verdict;
}

PolkitVerdict askPolkit(pid_t pid, uid_t uid)
{
    if (pid <= 0)
        return PolkitVerdict::NotAllowed;
    struct stat st {};
    const QByteArray proc = "/proc/" + QByteArray::number(pid);
    if (::stat(proc.constData(), &st) < 0 || st.st_uid != uid)
        return PolkitVerdict::NotAllowed;
    const QByteArray start = processStartTime(pid);
    if (start.isEmpty())
        return PolkitVerdict::NotAllowed;
    // No --allow-user-interaction: the helper never asks for a password.
    const ToolResult r = runTool(QStringLiteral("pkcheck"),
                                 {QStringLiteral("--action-id"), QString::fromLatin1(kPolkitAction),
                                  QStringLiteral("--process"),
                                  QStringLiteral("%1,%2,%3").arg(pid).arg(QString::fromLatin1(start)).arg(uid)},
                                 QByteArray(), kPolkitTimeoutMs);
    // 0 is authorised; 1 not, 2 only with a password, 3 dismissed, above an error.
    if (!r.ran)
        return PolkitVerdict::Late;   // killed at its time limit
    if (r.exitCode > 3)
        logLine(QStringLiteral("polkit check failed: %1").arg(QString::fromLocal8Bit(r.err.trimmed().left(200))));
    return r.exitCode == 0 ? PolkitVerdict::Allowed : PolkitVerdict::NotAllowed;
}

} // namespace helper
