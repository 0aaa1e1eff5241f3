// fuzz-links: vorlen_helper
//
// The directive check against a model of how OpenVPN 2.6 splits a
// configuration into directives, written apart from helper/configreader.cpp:
// the file is read with the C library's own fgets (fmemopen), the words by
// a scanner per kind of word. The check must accept a text exactly when
// OpenVPN would read it without a fatal error and every directive OpenVPN
// would see is allowed; in particular it never accepts a text in which the
// model sees a directive off the list.
#include "configreader.h"
#include "directiveallowlist.h"
#include "fuzzsupport.h"
#include "launchpolicy.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the model made of a text. seen holds the directives in reading order, up to the point where
// a fatal error stopped it; a connection block comes before the directives inside it.
struct Model
{
    bool fatal = false;
    std::string why;
    std::vector<helper::ConfigDirective> seen;
};

// The six blanks of the C locale, spelled out so that the result depends on no locale and a
// negative char (a byte of 0x80 or more) is harmless, which isspace does not promise.
bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One line into words, or false where OpenVPN stops with an error.
bool splitWords(const char *s, std::vector<std::string> *words)
{
    const size_t kMaxWord = 255;
    size_t i = 0;
    // What may follow a backslash. NUL is listed, yet inside a word it is refused before this
    // test; only between words does a final backslash end the line quietly. So "dev tun \" at the
    // end of the text gives two words, while "dev tun\" is an error.
    const auto escapable = [](char c) { return c == '\\' || c == '"' || blank(c) || c == '\0'; };
    for (;;) {
        // Reading stops at the sixteenth word, so an open quote or bad escape after it goes
        // unnoticed.
        if (words->size() == 16)
            return true;
        // Between words: blanks (escaped or not) are skipped.
        char c = s[i];
        bool escaped = false;
        if (c == '\\') {
            escaped = true;
            c = s[++i];
        }
        if (c == '\0')
            return true;
        if (blank(c)) {
            ++i;
            continue;
        }
        // Tested whether or not the character was escaped, so \# between words starts a comment
        // too. Within a word the sign is ordinary: a#b is one word.
        if (c == '#' || c == ';')
            return true;
        std::string w;
        // An escaped double quote starts an unquoted word instead: \"a gives the word "a with its
        // quote.
        if (!escaped && (c == '"' || c == '\'')) {
            const char q = c;
            ++i;
            for (;;) {
                char d = s[i];
                if (d == '\0')
                    return false;
                // Backslash is special only in double quotes. "\n" is an error because n is not
                // escapable, while '\n' is a word of two characters, backslash and n.
                if (q == '"' && d == '\\') {
                    d = s[++i];
                    if (d == '\0')
                        return false;
                    if (!escapable(d))
                        return false;
                } else if (d == q) {
                    // The word ends at the quote, with no blank needed after it: "a"b gives the
                    // two words a and b, and "" gives an empty word.
                    ++i;
                    break;
                }
                if (w.size() >= kMaxWord + 1)
                    return false;
                w += d;
                ++i;
            }
        } else {
            // An unquoted word; its first character may be escaped.
            if (escaped && !escapable(c))
                return false;
            w += c;
            ++i;
            for (;;) {
                char d = s[i];
                if (d == '\\') {
                    d = s[++i];
                    if (d == '\0')
                        return false;   // left open at the end
                    if (!escapable(d))
                        return false;
                } else if (d == '\0' || blank(d)) {
                    // Steps over the blank but never over the NUL, which the outer loop has to
                    // meet to end the line.
                    if (d != '\0')
                        ++i;
                    break;
                }
                if (w.size() >= kMaxWord + 1)
                    return false;
                w += d;
                ++i;
            }
        }
        words->push_back(w);
    }
}

// A <connection> block's text, read the way OpenVPN reads a buffer.
struct Buffer
{
    // A reference, so the text must outlive the Buffer.
    const std::string &text;
    size_t off = 0;

    // Returns false at the end. Keeps 255 bytes of a longer line and
    // consumes 257 of it.
    bool line(std::string *out)
    {
        const size_t nl = text.find('\n', off);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        const size_t len = end - off;
        const bool eof = nl == std::string::npos && len < 257;   // a read ran into the end
        *out = text.substr(off, std::min<size_t>(len, 255));
        // The newline counts as consumed but is not returned. For a line of 300 characters, the
        // first call keeps 255 and moves on 257, dropping two; the next call returns the remaining
        // 43.
        const size_t consumed = std::min<size_t>(len + (nl == std::string::npos ? 0 : 1), 257);
        off += consumed;
        // An empty line in the middle still returns true, because a newline was found; only an
        // empty read at the end of the text returns false.
        return !(eof && out->empty());
    }
};

// Peels off a leading "setenv opt" and marks the rest optional: "setenv opt foo 1" becomes foo 1.
// With nothing after it, the single word "setenv opt" stands in, so that the directive has a name.
helper::ConfigDirective directive(std::vector<std::string> words, bool inConnection)
{
    helper::ConfigDirective d;
    d.inConnection = inConnection;
    if (words.size() >= 2 && words[0] == "setenv" && words[1] == "opt") {
        words.erase(words.begin(), words.begin() + 2);
        if (words.empty())
            words.push_back("setenv opt");
        d.optional = true;
    }
    for (const std::string &w : words)
        d.words.append(QByteArray(w.data(), int(w.size())));
    return d;
}

// A tag must be the only word on its line; "<ca> x" is an ordinary directive.
bool isTag(const std::vector<std::string> &w)
{
    return w.size() == 1 && w[0].size() >= 2 && w[0].front() == '<' && w[0].back() == '>';
}

// Needs at least one word, so callers skip empty lines first. One pair of dashes goes: ----x
// becomes --x, and a bare -- stays.
void stripDashes(std::vector<std::string> *w)
{
    if ((*w)[0].size() >= 3 && (*w)[0].compare(0, 2, "--") == 0)
        (*w)[0].erase(0, 2);
}

// Second pass over a connection block's collected text. A block nested in it becomes one inline
// directive and is not entered again, whatever its tag.
void readConnection(const std::string &text, Model *m)
{
    Buffer buf{text};
    std::string line;
    while (buf.line(&line)) {
        std::vector<std::string> w;
        if (!splitWords(line.c_str(), &w)) {
            m->fatal = true;
            m->why = "connection line: " + line;
            return;
        }
        if (w.empty())
            continue;
        stripDashes(&w);
        if (isTag(w)) {
            const std::string tag = w[0].substr(1, w[0].size() - 2);
            const std::string close = "</" + tag + ">";
            std::string data, piece;
            bool closed = false;
            while (buf.line(&piece)) {
                // Buffer::line drops the newline, so it is put back here. A piece of 255 bytes
                // gets none, as it may be the cut start of a longer line.
                if (piece.size() + 1 < 256)
                    piece += '\n';
                size_t lead = 0;
                while (lead < piece.size() && blank(piece[lead]))
                    ++lead;
                // Only the start of the line is compared, after leading blanks, so "  </ca>rest"
                // closes the block too.
                if (piece.compare(lead, close.size(), close) == 0) {
                    closed = true;
                    break;
                }
                data += piece;
            }
            if (!closed) {
                m->fatal = true;
                m->why = "open block in connection: " + tag;
                return;
            }
            helper::ConfigDirective d = directive({tag, data}, true);
            d.isInline = true;
            m->seen.push_back(d);
            continue;
        }
        m->seen.push_back(directive(w, true));
    }
}

Model readFile(const QByteArray &text)
{
    Model m;
    FILE *f = fmemopen(const_cast<char *>(text.constData()), size_t(text.size()), "r");
    if (!f) {
        m.fatal = true;
        return m;
    }
    // Room for 256 bytes and the NUL. A read that fills it is fatal, so the longest line let
    // through is 254 characters plus its newline, or 255 at the end of a text without one.
    char line[257];
    bool first = true;
    while (!m.fatal && std::fgets(line, sizeof line, f)) {
        if (std::strlen(line) == 256) {
            m.fatal = true;
            m.why = "line of 256";
            break;
        }
        const char *s = line;
        if (first && std::strncmp(s, "\xEF\xBB\xBF", 3) == 0)
            s += 3;
        first = false;
        std::vector<std::string> w;
        if (!splitWords(s, &w)) {
            m.fatal = true;
            m.why = std::string("line: ") + s;
            break;
        }
        if (w.empty())
            continue;
        // Must come before the tag test, so that --<ca> opens a block as <ca> does.
        stripDashes(&w);
        if (!isTag(w)) {
            m.seen.push_back(directive(w, false));
            continue;
        }
        const std::string tag = w[0].substr(1, w[0].size() - 2);
        const std::string close = "</" + tag + ">";
        std::string data;
        // Inside a block a long line is not fatal: it arrives in pieces of up to 255 bytes, and
        // each piece is tested for the closing tag, even one that begins mid-line.
        char piece[256];
        bool closed = false;
        while (std::fgets(piece, sizeof piece, f)) {
            const char *p = piece;
            while (blank(*p))
                ++p;
            if (std::strncmp(p, close.c_str(), close.size()) == 0) {
                closed = true;
                break;
            }
            data += piece;
        }
        if (!closed) {
            m.fatal = true;
            m.why = "open block: " + tag;
            break;
        }
        helper::ConfigDirective d = directive({tag, data}, false);
        d.isInline = true;
        m.seen.push_back(d);
        // The block itself is already recorded, so it needs allowing as well as each directive
        // found inside it.
        if (tag == "connection")
            readConnection(data, &m);
    }
    std::fclose(f);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzz::input(data, size);
    if (text.contains('\0'))
        return 0;   // refused before reading; OpenVPN's fgets would cut lines there
    QString error;
    const bool accepted = helper::checkConfigText(text, &error);

    const Model m = readFile(text);
    bool modelAccepts = !m.fatal;
    QByteArray detail;
    for (const helper::ConfigDirective &d : m.seen) {
        QString why;
        if (!helper::directiveAllowed(d, &why)) {
            modelAccepts = false;
            detail = why.toUtf8();
            break;
        }
    }
    if (accepted) {
        // Tested apart from the list check because a fatal stop leaves its reason in m.why, while
        // detail may be empty.
        FUZZ_CHECK(!m.fatal, "accepted a text OpenVPN stops on: " + QByteArray::fromStdString(m.why));
        FUZZ_CHECK(modelAccepts, "accepted a text with a directive off the list: " + detail);
    } else {
        // The other direction: without it, a check that refused every text would pass.
        FUZZ_CHECK(!modelAccepts, "refused a text the model reads as allowed: " + error.toUtf8());
    }
    return 0;
}
