#include "launchpolicy.h"

#include <QFile>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace helper {

namespace {

constexpr qint64 kMaxConfigSize = 1 << 20;
// OpenVPN reads configuration lines with fgets into 256 bytes: a longer line
// is parsed in pieces, and a piece could start a directive of its own.
constexpr int kMaxConfigLine = 254;

// Blank-separated words, double quotes group (no escapes), as the client
// builds the line on every platform.
bool splitLaunchLine(const QString &line, QStringList *words, QString *error)
{
    QString cur;
    bool inWord = false, inQuote = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            inQuote = !inQuote;
            inWord = true;
        } else if (c == QLatin1Char(' ') && !inQuote) {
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
    if (inWord)
        words->append(cur);
    return true;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// OpenVPN's parse_line: blanks separate, "..." and '...' group, a backslash
// escapes the next character outside single quotes, and ';' or '#' at the
// start of a word ends the line. Returns false where OpenVPN would refuse it.
bool parseOptionLine(const QByteArray &line, QVector<QByteArray> *words)
{
    enum { Initial, Unquoted, Quoted, SingleQuoted } state = Initial;
    QByteArray word;
    bool backslash = false;
    for (int i = 0; i <= line.size(); ++i) {
        const char in = i < line.size() ? line.at(i) : '\0';
        if (!backslash && in == '\\' && state != SingleQuoted) {
            backslash = true;
            continue;
        }
        bool done = false;
        bool take = false;
        switch (state) {
        case Initial:
            if (in == '\0' || isSpace(in))
                break;
            if (!backslash && (in == ';' || in == '#'))
                return true;
            if (!backslash && in == '"')
                state = Quoted;
            else if (!backslash && in == '\'')
                state = SingleQuoted;
            else {
                take = true;
                state = Unquoted;
            }
            break;
        case Unquoted:
            if (in == '\0' || (!backslash && isSpace(in)))
                done = true;
            else
                take = true;
            break;
        case Quoted:
            if (in == '\0')
                return false;   // unterminated
            if (!backslash && in == '"')
                done = true;
            else
                take = true;
            break;
        case SingleQuoted:
            if (in == '\0')
                return false;
            if (in == '\'')
                done = true;
            else
                take = true;
            break;
        }
        if (take)
            word.append(in);
        if (done) {
            words->append(word);
            word.clear();
            state = Initial;
        }
        backslash = false;
        if (in == '\0')
            break;
    }
    return true;
}

bool forbiddenDirective(const QByteArray &name, const QVector<QByteArray> &words, QString *why)
{
    static const char *const exact[] = {
        // run or load code
        "plugin", "up", "down", "route-up", "route-pre-down", "ipchange", "script-security",
        "client-connect", "client-disconnect", "learn-address", "iproute",
        // pkcs11-providers dlopens the libraries it names
        "pkcs11-providers",
        // write files as root ("genkey secret <file>" writes anywhere, then exits)
        "log", "log-append", "status", "writepid", "tls-export-cert", "replay-persist",
        "ifconfig-pool-persist", "genkey",
        // change what OpenVPN is or where it looks
        "cd", "chroot", "config", "daemon",
    };
    const QByteArray n = name.toLower();
    for (const char *e : exact)
        if (n == e) {
            *why = QStringLiteral("directive '%1' is not allowed").arg(QString::fromLatin1(name));
            return true;
        }
    if (n.endsWith("-verify") || n.startsWith("management")) {
        *why = QStringLiteral("directive '%1' is not allowed").arg(QString::fromLatin1(name));
        return true;
    }
    // Credentials come over the management interface; a file argument would
    // have root read any file and send its first lines to the server.
    if (n == "auth-user-pass" && words.size() > 1) {
        *why = QStringLiteral("auth-user-pass with a file is not allowed");
        return true;
    }
    if (n == "http-proxy" && words.size() > 3) {
        const QByteArray a = words.at(3).toLower();
        if (a != "auto" && a != "auto-nct" && a != "stdin") {
            *why = QStringLiteral("http-proxy with an authentication file is not allowed");
            return true;
        }
    }
    // The same for the SOCKS proxy: its third argument is a file whose first
    // two lines go to the proxy ("stdin" asks over the management interface).
    if (n == "socks-proxy" && words.size() > 3 && words.at(3) != "stdin") {
        *why = QStringLiteral("socks-proxy with an authentication file is not allowed");
        return true;
    }
    // OpenSSL loads a provider given as a path from that path; plain names
    // come from its own modules folder only.
    if (n == "providers") {
        for (int i = 1; i < words.size(); ++i) {
            const QByteArray &w = words.at(i);
            const bool plain = !w.isEmpty() && std::all_of(w.cbegin(), w.cend(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                       || c == '_' || c == '-';
            });
            if (!plain) {
                *why = QStringLiteral("providers takes provider names, not paths");
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool parseLaunchLine(const QString &line, LaunchLine *out, QString *error)
{
    QStringList w;
    if (!splitLaunchLine(line, &w, error))
        return false;
    if (w.isEmpty() || w.first().startsWith(QLatin1String("--"))) {
        *error = QStringLiteral("launch line does not start with the program");
        return false;
    }
    bool haveConfig = false, haveManagement = false, haveQuery = false;
    LaunchLine l;
    for (int i = 1; i < w.size(); ++i) {
        const QString &opt = w.at(i);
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
            if (!ok || port < 1 || port > 65535 || portText.startsWith(QLatin1Char('0'))
                || portText.startsWith(QLatin1Char('+'))) {
                *error = QStringLiteral("management port out of range");
                return false;
            }
            l.managementPort = quint16(port);
            haveManagement = true;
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
    if (text.contains('\0')) {
        *error = QStringLiteral("configuration holds a NUL byte");
        return false;
    }
    const QList<QByteArray> lines = text.split('\n');
    QByteArray inlineClose;   // while inside <tag>...</tag>, the closing tag
    for (int n = 0; n < lines.size(); ++n) {
        const QByteArray &line = lines.at(n);
        const QString where = QStringLiteral("line %1: ").arg(n + 1);
        if (line.size() > kMaxConfigLine) {
            *error = where + QStringLiteral("longer than %1 bytes").arg(kMaxConfigLine);
            return false;
        }
        if (!inlineClose.isEmpty()) {
            // OpenVPN ends the block at the closing tag after any leading
            // blanks; missing one here would pass what follows as data.
            int lead = 0;
            while (lead < line.size() && isSpace(line.at(lead)))
                ++lead;
            if (line.mid(lead).startsWith(inlineClose))
                inlineClose.clear();
            continue;
        }
        QVector<QByteArray> words;
        // OpenVPN skips a UTF-8 byte order mark at the start of the file.
        const bool bom = n == 0 && line.startsWith("\xEF\xBB\xBF");
        if (!parseOptionLine(bom ? line.mid(3) : line, &words)) {
            *error = where + QStringLiteral("unterminated quote");
            return false;
        }
        if (words.isEmpty())
            continue;
        QByteArray name = words.first();
        if (name.startsWith("--"))
            name = name.mid(2);
        if (words.size() == 1 && name.size() > 2 && name.startsWith('<') && name.endsWith('>')) {
            const QByteArray tag = name.mid(1, name.size() - 2);
            if (tag.startsWith('/'))
                continue;   // end of a <connection> block
            if (forbiddenDirective(tag, words, error)) {
                *error = where + *error;
                return false;
            }
            // A <connection> block holds options of its own: read them as
            // such. Any other block is data up to its closing tag.
            if (tag.toLower() != "connection")
                inlineClose = "</" + tag + ">";
            continue;
        }
        // "setenv opt <directive> ..." is that directive, only marked as
        // optional: OpenVPN drops the first two words and runs the rest.
        while (name.toLower() == "setenv" && words.size() > 2 && words.at(1).toLower() == "opt") {
            words.remove(0, 2);
            name = words.first();
            if (name.startsWith("--"))
                name = name.mid(2);
        }
        if (forbiddenDirective(name, words, error)) {
            *error = where + *error;
            return false;
        }
    }
    return true;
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
    struct stat st {};
    bool ok = ::fstat(pathFd, &st) == 0;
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
        if (data.size() > kMaxConfigSize) {
            *error = QStringLiteral("configuration is larger than 1 MiB");
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    if (!checkConfigText(data, error))
        return false;
    *contents = data;
    return true;
}

} // namespace helper
