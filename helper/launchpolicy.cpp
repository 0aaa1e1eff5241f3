/*
 * Judges a launch request in two separate steps that share no state. parseLaunchLine cuts a line
 * into words and takes a configuration path and a management port from them. readCallerConfig
 * opens the path it is given, examines the file through a descriptor, reads it into memory and has
 * checkConfigText judge those bytes. Both stop at the first objection with a reason in *error, and
 * write their result only on success, so a refused request leaves the caller's output untouched.
 */
#include "launchpolicy.h"

#include "configreader.h"
#include "directiveallowlist.h"

#include <QFile>
#include <QStringList>
#include <QVector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace helper {

namespace {

constexpr qint64 kMaxConfigSize = 1 << 20;

// Blank-separated words, double quotes group (no escapes), as the client
// builds the line on every platform.
bool splitLaunchLine(const QString &line, QStringList *words, QString *error)
{
    // cur collects the current word; inWord is kept apart from it because a word may be empty. For
    // example, --config "" gives two words, the second one empty, and a"b c"d gives the single
    // word ab cd.
    QString cur;
    bool inWord = false, inQuote = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            inQuote = !inQuote;
            inWord = true;
        } else if (c == QLatin1Char(' ') && !inQuote) {
            // A run of blanks ends one word only: after the first blank inWord is false, so the
            // others append nothing.
            if (inWord)
                words->append(cur);
            cur.clear();
            inWord = false;
        } else if (c.unicode() < 0x20) {
            *error = QStringLiteral("control character in launch line");
            return false;
        } else {
            cur.append(c);
            inWord = true;
        }
    }
    if (inQuote) {
        *error = QStringLiteral("unbalanced double quote in launch line");
        return false;
    }
    // The last word has no blank after it, so it is added here.
    if (inWord)
        words->append(cur);
    return true;
}

} // namespace

bool parseLaunchLine(const QString &line, LaunchLine *out, QString *error)
{
    QStringList w;
    if (!splitLaunchLine(line, &w, error))
        return false;
    // The program word has to be present but is then dropped: LaunchLine has no field for it, and
    // the loop below starts at word 1.
    if (w.isEmpty() || w.first().startsWith(QLatin1String("--"))) {
        *error = QStringLiteral("launch line does not start with the program");
        return false;
    }
    bool haveConfig = false, haveManagement = false, haveQuery = false;
    LaunchLine l;
    for (int i = 1; i < w.size(); ++i) {
        const QString &opt = w.at(i);
        // A repeated option, or one whose value is missing at the end of the line, fails its
        // condition and falls through to the refusal in the last branch.
        if (opt == QLatin1String("--config") && !haveConfig && i + 1 < w.size()) {
            l.configPath = w.at(++i);
            haveConfig = true;
        } else if (opt == QLatin1String("--management") && !haveManagement && i + 2 < w.size()) {
            if (w.at(i + 1) != QLatin1String("127.0.0.1")) {
                *error = QStringLiteral("management address must be 127.0.0.1");
                return false;
            }
            bool ok = false;
            const QString &portText = w.at(i + 2);
            const uint port = portText.toUInt(&ok);
            // toUInt alone would accept +1194 and 01194; the prefix tests leave one spelling for
            // each port. The range test also makes the narrowing to quint16 lossless.
            if (!ok || port < 1 || port > 65535 || portText.startsWith(QLatin1Char('0'))
                || portText.startsWith(QLatin1Char('+'))) {
                *error = QStringLiteral("management port out of range");
                return false;
            }
            l.managementPort = quint16(port);
            haveManagement = true;
            // Steps over the address and the port; the loop's own ++i then moves to the next
            // option.
            i += 2;
        } else if (opt == QLatin1String("--management-query-passwords") && !haveQuery) {
            haveQuery = true;
        } else {
            *error = QStringLiteral("option not accepted in launch line: %1").arg(opt.left(64));
            return false;
        }
    }
    if (!haveConfig || !haveManagement || !haveQuery) {
        *error = QStringLiteral("launch line lacks --config, --management or --management-query-passwords");
        return false;
    }
    *out = l;
    return true;
}

bool checkConfigText(const QByteArray &text, QString *error)
{
    // directiveAllowed is handed over as the callback that judges directives, so this function
    // holds no rules of its own.
    return readConfigDirectives(text, directiveAllowed, error);
}

bool readCallerConfig(const QString &path, uid_t callerUid, QByteArray *contents, QString *error)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("configuration path is not absolute");
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    // O_PATH opens nothing for reading (no side effects on devices or FIFOs);
    // O_NOFOLLOW refuses a symlink as the last component.
    const int pathFd = ::open(native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0) {
        *error = QStringLiteral("configuration cannot be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The checks run on the open descriptor, not on the path, so renaming or replacing the file
    // meanwhile cannot make them describe another one.
    struct stat st {};
    bool ok = ::fstat(pathFd, &st) == 0;
    // With O_PATH, O_NOFOLLOW does not fail on a symlink but yields a descriptor for the link
    // itself, so this test is what turns links away. The last branch of the chain is reached only
    // when fstat failed.
    if (ok && S_ISLNK(st.st_mode)) {
        *error = QStringLiteral("configuration is a symlink");
        ok = false;
    } else if (ok && !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("configuration is not a regular file");
        ok = false;
    } else if (ok && st.st_uid != callerUid) {
        *error = QStringLiteral("configuration is owned by uid %1, not by the caller (uid %2)")
                     .arg(st.st_uid).arg(callerUid);
        ok = false;
    } else if (ok && st.st_size > kMaxConfigSize) {
        *error = QStringLiteral("configuration is larger than 1 MiB");
        ok = false;
    } else if (!ok) {
        *error = QStringLiteral("configuration cannot be examined");
    }
    int fd = -1;
    if (ok) {
        // Reopen the very inode that was checked.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(pathFd);
        // An O_PATH descriptor cannot be read from, hence the second open. Going through
        // /proc/self/fd leads to the inode already held, whatever the path names by now.
        // O_NONBLOCK keeps the open from waiting, for instance on a lease held on the file.
        fd = ::open(self.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            *error = QStringLiteral("configuration cannot be read");
            ok = false;
        }
    }
    ::close(pathFd);
    if (!ok)
        return false;
    QByteArray data;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = QStringLiteral("configuration cannot be read");
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(buf, int(n));
        // The size from fstat may be out of date, since the file can grow while it is read, so the
        // limit is applied again to what has arrived. A file of exactly 1048576 bytes passes, and
        // data exceeds the limit by at most one 8192-byte buffer before the loop gives up.
        if (data.size() > kMaxConfigSize) {
            *error = QStringLiteral("configuration is larger than 1 MiB");
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    // The text is checked after the descriptor is closed, on the same buffer that is handed out
    // below.
    if (!checkConfigText(data, error))
        return false;
    *contents = data;
    return true;
}

} // namespace helper
