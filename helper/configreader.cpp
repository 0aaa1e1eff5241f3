#include "configreader.h"

#include <algorithm>
#include <cstring>

namespace helper {

namespace {

// OpenVPN's limits (options.h): OPTION_LINE_SIZE, MAX_PARMS, OPTION_PARM_SIZE.
constexpr int kLineSize = 256;
constexpr int kMaxParms = 16;
constexpr int kParmSize = 256;

// isspace() of the C locale; OpenVPN never sets another.
bool isCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// parse_line's space(): the end of the string counts as a blank.
bool isSpaceOrEnd(char c)
{
    return c == '\0' || isCSpace(c);
}

QString at(int line, const QString &what)
{
    return QStringLiteral("line %1: %2").arg(line).arg(what);
}

// The pieces OpenVPN gets from a file (fgets) or, inside a <connection>
// block, from the block's text (buf_parse). Also counts the file's lines.
class Source
{
public:
    Source(const QByteArray &text, int firstLine) : m_text(text), m_line(firstLine) {}

    int line() const { return m_line; }

    // fgets(buf, size, fp): at most size - 1 bytes, through the next '\n'.
    bool fgets(int size, QByteArray *piece)
    {
        if (m_pos >= m_text.size())
            return false;
        const int limit = std::min(m_text.size() - m_pos, size - 1);
        const char *start = m_text.constData() + m_pos;
        const void *nl = std::memchr(start, '\n', size_t(limit));
        const int end = m_pos + (nl ? int(static_cast<const char *>(nl) - start) + 1 : limit);
        *piece = m_text.mid(m_pos, end - m_pos);
        take(end);
        return true;
    }

    // buf_parse(buf, '\n', line, size): up to the next '\n', which is
    // dropped. Of a longer line it keeps size - 1 bytes and consumes one
    // more than it stored; the rest is the next piece.
    bool bufParse(int size, QByteArray *piece)
    {
        QByteArray stored;
        stored.reserve(size);
        bool eol = false;
        int n = 0;
        for (;;) {
            int c = -1;
            if (m_pos < m_text.size()) {
                c = static_cast<unsigned char>(m_text.at(m_pos));
                take(m_pos + 1);
            } else {
                eol = true;
            }
            if (c <= 0 || c == '\n')
                c = 0;
            if (n >= size)
                break;
            ++n;
            if (c == 0)
                break;
            stored.append(char(c));
        }
        *piece = stored.left(size - 1);
        return !(eol && piece->isEmpty());
    }

    // in_src_get() on a buffer: buf_parse, then a '\n' put back when it fits.
    bool bufGet(int size, QByteArray *piece)
    {
        const bool ok = bufParse(size, piece);
        if (piece->size() + 1 < size)
            piece->append('\n');
        return ok;
    }

private:
    void take(int end)
    {
        m_line += int(std::count(m_text.constData() + m_pos, m_text.constData() + end, '\n'));
        m_pos = end;
    }

    const QByteArray &m_text;
    int m_pos = 0;
    int m_line;
};

// parse_line(), state for state: blanks separate words, "..." and '...'
// group, a backslash takes the next character as it is outside single
// quotes, and ';' or '#' where a word would start ends the line (even after
// a backslash). At most 16 words; the rest of the line is not read.
bool parseLine(const QByteArray &line, QVector<QByteArray> *words, QString *error)
{
    enum State { Initial, Quoted, Unquoted, Done, SingleQuoted };
    State state = Initial;
    bool backslash = false;
    char parm[kParmSize];
    int parmLen = 0;
    for (int i = 0;; ++i) {
        const char in = i < line.size() ? line.at(i) : '\0';
        char out = 0;
        if (!backslash && in == '\\' && state != SingleQuoted) {
            backslash = true;
        } else {
            if (state == Initial) {
                if (!isSpaceOrEnd(in)) {
                    if (in == ';' || in == '#')
                        break;
                    if (!backslash && in == '"') {
                        state = Quoted;
                    } else if (!backslash && in == '\'') {
                        state = SingleQuoted;
                    } else {
                        out = in;
                        state = Unquoted;
                    }
                }
            } else if (state == Unquoted) {
                if (!backslash && isSpaceOrEnd(in))
                    state = Done;
                else
                    out = in;
            } else if (state == Quoted) {
                if (!backslash && in == '"')
                    state = Done;
                else
                    out = in;
            } else if (state == SingleQuoted) {
                if (in == '\'')
                    state = Done;
                else
                    out = in;
            }
            if (state == Done) {
                words->append(QByteArray(parm, parmLen));
                parmLen = 0;
                state = Initial;
            }
            if (backslash && out && !(out == '\\' || out == '"' || isSpaceOrEnd(out))) {
                *error = QStringLiteral("a backslash before a character other than a blank, quote or backslash");
                return false;
            }
            backslash = false;
        }
        if (out) {
            if (parmLen >= kParmSize) {
                *error = QStringLiteral("a word longer than %1 bytes").arg(kParmSize - 1);
                return false;
            }
            parm[parmLen++] = out;
        }
        if (words->size() >= kMaxParms)
            break;
        if (in == '\0')
            break;
    }
    if (state == Quoted || state == SingleQuoted) {
        *error = QStringLiteral("a quote that is not closed");
        return false;
    }
    if (state != Initial) {
        *error = QStringLiteral("a backslash at the end of the text");
        return false;
    }
    return true;
}

using Visit = std::function<bool(const ConfigDirective &, QString *)>;

// read_config_file() (a file) or read_config_string() (the text of a
// <connection> block), with check_inline_file() and add_option()'s
// "setenv opt" prefix.
bool readDirectives(Source &src, bool connection, const Visit &visit, QString *error)
{
    bool first = true;
    QByteArray piece;
    for (;;) {
        const int line = src.line();
        if (connection) {
            if (!src.bufParse(kLineSize, &piece))
                break;
        } else {
            if (!src.fgets(kLineSize + 1, &piece))
                break;
            // OpenVPN stops with "Maximum option line length exceeded".
            if (piece.size() == kLineSize) {
                *error = at(line, QStringLiteral("longer than %1 bytes").arg(kLineSize - 2));
                return false;
            }
            if (first && piece.startsWith("\xEF\xBB\xBF"))
                piece.remove(0, 3);
        }
        first = false;
        QVector<QByteArray> p;
        QString why;
        if (!parseLine(piece, &p, &why)) {
            *error = at(line, why);
            return false;
        }
        if (p.isEmpty())
            continue;
        if (p[0].size() >= 3 && p[0].startsWith("--"))
            p[0].remove(0, 2);

        ConfigDirective d;
        d.line = line;
        d.inConnection = connection;
        const QByteArray &first0 = p.at(0);
        if (p.size() == 1 && !first0.isEmpty() && first0.front() == '<' && first0.back() == '>') {
            // An inline block: data up to the piece that starts, after
            // blanks, with the closing tag (the rest of that piece is lost).
            const QByteArray tag = first0.mid(1, first0.size() - 2);
            const QByteArray close = "</" + tag + ">";
            QByteArray data;
            bool closed = false;
            while (connection ? src.bufGet(kLineSize, &piece) : src.fgets(kLineSize, &piece)) {
                int lead = 0;
                while (lead < piece.size() && isCSpace(piece.at(lead)))
                    ++lead;
                if (piece.mid(lead).startsWith(close)) {
                    closed = true;
                    break;
                }
                data += piece;
            }
            if (!closed) {
                *error = at(line, QStringLiteral("inline block <%1> is not closed")
                                      .arg(QString::fromLatin1(tag.left(64).toPercentEncoding())));
                return false;
            }
            d.words = {tag, data};
            d.isInline = true;
        } else {
            if (p.at(0) == "setenv" && p.size() >= 2 && p.at(1) == "opt") {
                p.remove(0, 2);
                if (p.isEmpty())
                    p.append("setenv opt");
                d.optional = true;
            }
            d.words = p;
        }
        if (!visit(d, &why)) {
            *error = at(line, why);
            return false;
        }
        if (d.isInline && !connection && d.words.at(0) == "connection") {
            Source inner(d.words.at(1), line + 1);
            if (!readDirectives(inner, true, visit, error))
                return false;
        }
    }
    return true;
}

} // namespace

bool readConfigDirectives(const QByteArray &text, const Visit &visit, QString *error)
{
    // fgets and the string functions after it would end a line at a NUL
    // where this reader does not; OpenVPN's configurations never hold one.
    if (text.contains('\0')) {
        *error = QStringLiteral("configuration holds a NUL byte");
        return false;
    }
    Source src(text, 1);
    return readDirectives(src, false, visit, error);
}

} // namespace helper
