/*
 * Handles the text side of the OpenVPN management connection. Received bytes enter
 * LineFramer::append() and leave as lines through takeLine(); Dispatcher::dispatch() turns a line
 * into calls on the Listener, or into nothing when it recognises no pattern. Credential prompts
 * are answered through sendCredential(), which quotes the value and wipes its own buffers.
 * TunnelInfo is fed log lines separately and remembers the link, the name servers and the last
 * error. All three classes keep state between lines and have their own reset call.
 */
#include "connection/managementprotocol.h"

#include "platform/managementsocket.h"

#include <QStringList>

#include <cstring>

namespace management {

// ---- line framer ----------------------------------------------------------

void LineFramer::append(const char *data, int len)
{
    const int limit = kLineBufferSize - 1;   // room for the terminator
    for (int i = 0; i < len;) {
        const char *nl = static_cast<const char *>(std::memchr(data + i, '\n', size_t(len - i)));
        const int end = nl ? int(nl - data) : len;
        if (!m_discarding) {
            const int room = limit - int(m_buffer.size());
            // With 9990 bytes already buffered, 9 more still fit; a tenth before the line feed
            // cuts the line here. A line of exactly 9999 bytes passes whole.
            if (end - i > room) {
                // Too long for the line buffer: hand on what fits, drop the
                // rest up to the line feed.
                m_buffer.append(data + i, room);
                m_ready.append(m_buffer);
                m_ready.append('\n');
                m_buffer.clear();
                m_discarding = true;
            } else {
                m_buffer.append(data + i, end - i);
            }
        }
        // No line feed in the rest: those bytes are buffered or dropped by now, and the next call
        // carries on from that state.
        if (!nl)
            break;
        if (m_discarding) {
            // This line feed ends a dropped tail. The head was handed on at the cut, so adding a
            // line here would produce an extra empty one.
            m_discarding = false;
        } else {
            m_ready.append(m_buffer);
            m_ready.append('\n');
            m_buffer.clear();
        }
        i = end + 1;
    }
}

bool LineFramer::takeLine(QByteArray *line)
{
    // m_taken is an offset into m_ready. With "a\nb\n" the first call returns "a" and moves it to
    // 2; the second returns "b" and resets both.
    const int nl = m_ready.indexOf('\n', m_taken);
    if (nl < 0)
        return false;
    *line = m_ready.mid(m_taken, nl - m_taken);
    m_taken = nl + 1;
    // Taken lines are dropped all at once, not one by one from the front:
    // a read of many lines costs the same per line as a read of one.
    if (m_taken == m_ready.size()) {
        m_ready.clear();
        m_taken = 0;
    }
    return true;
}

void LineFramer::clear()
{
    m_buffer.clear();
    m_ready.clear();
    // Has to go back to 0 together with m_ready, or the search would start past lines that arrive
    // later.
    m_taken = 0;
    m_discarding = false;
}

// ---- credentials ------------------------------------------------------------

QString unsendableReason(const QString &value)
{
    for (const QChar c : value) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return QStringLiteral("contains a line break");
        if (c.unicode() == 0)
            return QStringLiteral("contains a NUL character");
    }
    // The limit counts UTF-8 bytes, not characters: 200 letters of two bytes each make 400 and are
    // refused. The temporary copy may hold a password, so it is wiped before the verdict.
    QByteArray utf8 = value.toUtf8();
    const int size = utf8.size();
    platform::secureZero(utf8.data(), size_t(size));
    if (size > kMaxParameterBytes)
        return QStringLiteral("is longer than %1 bytes").arg(kMaxParameterBytes);
    return QString();
}

bool quoteParameter(const QString &value, QByteArray *quoted, QString *why)
{
    const QString reason = unsendableReason(value);
    if (!reason.isEmpty()) {
        if (why)
            *why = reason;
        return false;
    }
    QByteArray utf8 = value.toUtf8();
    QByteArray out;
    // Room for the worst case, every byte escaped plus two quotes, so the buffer does not grow and
    // leave part of a secret in freed memory.
    out.reserve(2 * utf8.size() + 2);
    out.append('"');
    // The value a"b becomes "a\"b". Going byte by byte is correct because no byte of a multi-byte
    // UTF-8 character equals a quote or backslash.
    for (const char c : qAsConst(utf8)) {
        if (c == '\\' || c == '"')
            out.append('\\');
        out.append(c);
    }
    out.append('"');
    platform::secureZero(utf8.data(), size_t(utf8.size()));
    quoted->swap(out);   // no second copy of the secret to wipe
    return true;
}

// ---- tunnel information from the log ---------------------------------------

namespace {

bool isDottedIPv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        bool ok = false;
        // toUInt() sets ok before ok is read. "256", "01" and an empty part are refused here.
        if (p.isEmpty() || p.size() > 3 || p.toUInt(&ok) > 255 || !ok || (p.size() > 1 && p.startsWith(QLatin1Char('0'))))
            return false;
        // toUInt() also accepts a sign, so "+1" gets this far and is refused here.
        for (const QChar c : p)
            if (!c.isDigit())
                return false;
    }
    return true;
}

// A link name as the kernel makes them: what is sent on to the helper.
bool isLinkName(const QString &text)
{
    // Linux link names hold at most 15 characters. A leading hyphen is refused because a command
    // could take the name for an option.
    if (text.isEmpty() || text.size() > 15 || text.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.' || u == '-'))
            return false;
    }
    return true;
}

} // namespace

void TunnelInfo::clear()
{
    m_link.clear();
    m_servers.clear();
    m_reason.clear();
    m_continued = false;
}

void TunnelInfo::feed(const QString &logLine)
{
    // ">LOG:<time>,<flags>,<text>"
    QString text = logLine;
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    QString flags;
    if (text.startsWith(QLatin1String(">LOG:"))) {
        flags = text.section(QLatin1Char(','), 1, 1);
        // Takes everything from the third field on, commas included; the pushed options parsed
        // below are separated by commas.
        text = text.section(QLatin1Char(','), 2);
    }
    // Text without the ">LOG:" prefix has no flags and so leaves the last reason as it was.
    if (flags.contains(QLatin1Char('N')) || flags.contains(QLatin1Char('F')))
        m_reason = text.trimmed();

    static const QString opened = QStringLiteral("TUN/TAP device ");
    static const QString kept = QStringLiteral("Preserving previous TUN/TAP instance: ");
    if (text.startsWith(opened) && text.endsWith(QLatin1String(" opened"))) {
        // 7 is the length of " opened". A name that fails the check leaves the previous link in
        // place.
        const QString name = text.mid(opened.size(), text.size() - opened.size() - 7);
        if (isLinkName(name))
            m_link = name;
    } else if (text.startsWith(kept)) {
        const QString name = text.mid(kept.size()).trimmed();
        if (isLinkName(name))
            m_link = name;
    }

    static const QString push = QStringLiteral("PUSH: Received control message: '");
    const int at = text.indexOf(push);
    if (at < 0)
        return;
    QString message = text.mid(at + push.size());
    if (message.endsWith(QLatin1Char('\'')))
        message.chop(1);
    const QStringList options = message.split(QLatin1Char(','));
    if (options.value(0) != QLatin1String("PUSH_REPLY"))
        return;
    // The list survives only when the previous part announced more. Two parts, the first with
    // "push-continuation 2", fill one list; the reply after them starts afresh.
    if (!m_continued)
        m_servers.clear();
    m_continued = false;
    for (const QString &option : options) {
        const QStringList w = option.simplified().split(QLatin1Char(' '));
        QStringList servers;
        if (w.size() == 3 && w.at(0) == QLatin1String("dhcp-option") && w.at(1).compare(QLatin1String("DNS"), Qt::CaseInsensitive) == 0)
            servers << w.at(2);
        else if (w.size() >= 5 && w.at(0) == QLatin1String("dns") && w.at(1) == QLatin1String("server") && w.at(3) == QLatin1String("address"))
            servers = w.mid(4);   // "a.b.c.d" or "a.b.c.d:port", one or more
        else if (w.size() == 2 && w.at(0) == QLatin1String("push-continuation") && w.at(1) == QLatin1String("2"))
            m_continued = true;
        for (QString server : qAsConst(servers)) {
            if (server.count(QLatin1Char(':')) == 1)
                server = server.section(QLatin1Char(':'), 0, 0);
            // IPv6 servers stay out: the helper's lines carry IPv4 only.
            if (isDottedIPv4(server) && !m_servers.contains(server) && m_servers.size() < 8)
                m_servers << server;
        }
    }
}

// ---- dispatch ---------------------------------------------------------------

namespace {

bool containsText(const QByteArray &line, const char *text)
{
    const int n = int(std::strlen(text));
    // Compares at each offset without regard to ASCII case; a text longer than the line never
    // enters the loop.
    for (int i = 0; i + n <= line.size(); ++i) {
        if (qstrnicmp(line.constData() + i, text, uint(n)) == 0)
            return true;
    }
    return false;
}

bool startsWithText(const QByteArray &line, const char *text)
{
    const int n = int(std::strlen(text));
    return line.size() >= n && qstrnicmp(line.constData(), text, uint(n)) == 0;
}

quint64 parseCount(const QString &part)
{
    bool ok = false;
    // trimmed() removes the carriage return that may end the line's second count. An unreadable
    // count becomes 0.
    const quint64 v = part.trimmed().toULongLong(&ok, 10);
    return ok ? v : 0;
}

} // namespace

void Dispatcher::startRun()
{
    m_tapReported = false;
    m_proxyReported = false;
}

void Dispatcher::sendCredential(const char *kind, const char *realm, const QString &value)
{
    QByteArray quoted;
    if (!quoteParameter(value, &quoted, nullptr)) {
        // Checked before the launch; never send a value that would break out
        // of its command line.
        m_listener.failed(OVPN_CREDENTIALS_UNSENDABLE);
        return;
    }
    // The longest command is a 22-byte head for "HTTP Proxy", 512 bytes of quoted value (255
    // escaped bytes and two quotes) and the line feed: 535 bytes.
    char command[kCommandBufferSize];
    const int head = std::snprintf(command, sizeof(command), "%s \"%s\" ", kind, realm);
    const int len = head + quoted.size() + 1;
    if (head > 0 && len <= int(sizeof(command))) {
        // Copied by length over the terminator snprintf() left; the command is sent by length too
        // and needs none.
        std::memcpy(command + head, quoted.constData(), size_t(quoted.size()));
        command[len - 1] = '\n';
        m_listener.sendCommand(command, len);
    }
    // Both buffers held the credential, so they are wiped whether or not a command went out.
    platform::secureZero(command, sizeof(command));
    platform::secureZero(quoted.data(), size_t(quoted.size()));
}

void Dispatcher::dispatch(const QByteArray &line, const Credentials &credentials)
{
    // The first match wins. Credentials take two steps: the "Need" prompt gets the username, and
    // the notice that it was entered gets the password. These texts are tested before the
    // prefixes, so a ">LOG:" line containing one does not reach logLine().
    if (containsText(line, "PASSWORD:Need 'Auth' username/password")) {
        sendCredential("username", "Auth", credentials.username);
    } else if (containsText(line, "'Auth' username entered, but not yet verified")) {
        sendCredential("password", "Auth", credentials.password);
    } else if (containsText(line, "PASSWORD:Need 'HTTP Proxy' username/password")) {
        sendCredential("username", "HTTP Proxy", credentials.proxyUsername);
    } else if (containsText(line, "'HTTP Proxy' username entered, but not yet verified")) {
        sendCredential("password", "HTTP Proxy", credentials.proxyPassword);
    } else if (containsText(line, "PASSWORD:Verification Failed: 'Auth'")) {
        m_listener.failed(OVPN_AUTH_FAILED);
    } else if (containsText(line, "There are no TAP-Windows adapters on this system")) {
        // Reported once until startRun(); repeats of the line are swallowed.
        if (!m_tapReported) {
            m_tapReported = true;
            m_listener.failed(OVPN_NO_TAP_ADAPTER);
        }
    } else if (containsText(line, "Proxy requires authentication")) {
        if (!m_proxyReported) {
            m_proxyReported = true;
            m_listener.failed(OVPN_PROXY_AUTH_REQUIRED);
        }
    } else if (startsWithText(line, ">BYTECOUNT:")) {
        // Notifications are told apart by their prefix: OpenVPN also echoes
        // ">STATE:..." inside ">LOG:" lines, which must stay log lines.
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char(':'));
        // ">BYTECOUNT:100,200" splits at the colon and then at the comma into statistics(100,
        // 200); any other number of counts is ignored.
        if (parts.size() >= 2) {
            const QStringList counts = parts.at(1).split(QLatin1Char(','));
            if (counts.size() == 2)
                m_listener.statistics(parseCount(counts.at(0)), parseCount(counts.at(1)));
        }
    } else if (startsWithText(line, ">STATE:")) {
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char(','));
        // Without a second field there is no state name to report.
        if (parts.size() >= 2) {
            // The state name goes out before tunnelUp(). The check below needs SUCCESS as well, so
            // a CONNECTED state with another detail reports the name only.
            m_listener.stateNotified(parts.at(1));
            if (containsText(line, "CONNECTED,SUCCESS"))
                m_listener.tunnelUp();
        }
    } else if (startsWithText(line, ">LOG:")) {
        m_listener.logLine(QString::fromUtf8(line));
    }
}

} // namespace management
