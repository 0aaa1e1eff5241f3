/*
 * Reads the JSON bytes once by recursive descent: run() takes the top-level array, object() fills
 * one record for each object in it, and value() checks and drops whatever no record needs. They
 * all move the shared cursor p forward and return false at the first error, which ends the whole
 * parse and makes run() delete the records made so far. Strings are first only marked as spans of
 * the input; text() decodes the wanted ones once their object has closed.
 */
#include "serverlistparser.h"

#include <cstring>

namespace {

// Counts open arrays and objects together and so bounds the recursion of value() and object().
// With the top-level array at 1, 1023 further levels pass and one more is refused.
constexpr int kMaxDepth = 1024;

// The values before FieldCount index the span array in object(), so a new field goes before it;
// Unknown lies past the array and must never be used as an index.
enum Field { Hostname, Name, Ipaddress, Location, Topology, Protocol, Region, CountryName, CountryCode, FieldCount, Unknown };

// A string's place in the input, without its quotes. The default, with isString false, stands for
// a member that is absent or not a string, and text() makes a null QString of it.
struct Span
{
    const char *begin = nullptr;
    int size = 0;
    bool plain = true;    // no escapes: the bytes are the UTF-8 text
    bool isString = false;
};

// The key is not zero-terminated, so its length picks the candidates and exactly n bytes are
// compared. Case matters.
Field fieldOf(const char *key, int n)
{
    auto is = [&](const char *name) { return int(std::strlen(name)) == n && std::memcmp(key, name, size_t(n)) == 0; };
    switch (n) {
    case 4: return is("name") ? Name : Unknown;
    case 6: return is("region") ? Region : Unknown;
    case 8: return is("hostname") ? Hostname : is("location") ? Location : is("topology") ? Topology
                 : is("protocol") ? Protocol : Unknown;
    case 9: return is("ipaddress") ? Ipaddress : Unknown;
    case 11: return is("countryName") ? CountryName : is("countryCode") ? CountryCode : Unknown;
    default: return Unknown;
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Parser
{
public:
    Parser(const char *begin, const char *end) : p(begin), end(end) {}

    // Records gather in a local list and reach *records only when the whole document has passed,
    // so a failure leaves the caller's list as it was.
    ServerListParser::Result run(QVector<ServerInfo *> *records)
    {
        using R = ServerListParser::Result;
        if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
            p += 3;
        space();
        if (p == end || *p != '[') {
            // An object or anything else at the top: valid or not, not a list.
            return R::NotAnArray;
        }
        ++p;
        depth = 1;
        QVector<ServerInfo *> parsed;
        bool nonObject = false;
        bool ok = true;
        space();
        if (p < end && *p == ']') {
            ++p;
        } else {
            for (;;) {
                space();
                if (p < end && *p == '{') {
                    auto *s = new ServerInfo;
                    // Appended before it is parsed, so that a record whose object fails is deleted
                    // with the others.
                    parsed.append(s);
                    if (!object(s)) { ok = false; break; }
                } else {
                    // The loop goes on after a non-object, because a later syntax error still
                    // changes the result: [1,{}] gives NonObject, but [1,{] gives NotAnArray.
                    nonObject = true;
                    if (!value()) { ok = false; break; }
                }
                space();
                // A trailing comma is refused: after "[{}," the loop wants another value, and
                // number() fails on the bracket.
                if (p < end && *p == ',') { ++p; continue; }
                if (p < end && *p == ']') { ++p; break; }
                ok = false;
                break;
            }
        }
        if (ok) {
            space();
            ok = p == end;
        }
        if (!ok || nonObject) {
            qDeleteAll(parsed);
            return ok ? R::NonObject : R::NotAnArray;
        }
        *records += parsed;
        return R::Accepted;
    }

private:
    void space()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // p at the opening quote; leaves p after the closing one.
    bool string(Span *span)
    {
        ++p;
        span->begin = p;
        span->plain = true;
        span->isString = true;
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"') {
                span->size = int(p - span->begin);
                ++p;
                return true;
            }
            // Escapes are checked completely here, which lets text() read the character after a
            // backslash and the four digits after a u without bounds checks.
            if (c == '\\') {
                span->plain = false;
                if (++p == end)
                    return false;
                if (*p == 'u') {
                    // p is at the u, so five bytes must be left: the u itself and its four digits.
                    if (end - p < 5)
                        return false;
                    for (int i = 1; i <= 4; ++i) {
                        if (hexValue(p[i]) < 0)
                            return false;
                    }
                    p += 5;
                } else if (static_cast<unsigned char>(*p) < 0x80) {
                    ++p;   // any other ASCII character stands for itself
                } else {
                    // Qt garbles or refuses an escaped non-ASCII byte: refuse.
                    return false;
                }
                continue;
            }
            if (c < 0x80) {   // raw control characters pass, as in Qt
                ++p;
                continue;
            }
            if (!utf8Sequence())
                return false;
        }
        return false;
    }

    // A well-formed UTF-8 sequence of 2-4 bytes (no overlongs, surrogates
    // or code points past U+10FFFF).
    bool utf8Sequence()
    {
        const auto *u = reinterpret_cast<const unsigned char *>(p);
        const long left = end - p;
        int n;
        // lo and hi bound the second byte, the only one whose range depends on the lead byte. E0
        // 80 would begin an overlong form, so A0 is the least after E0; ED A0 would begin a
        // surrogate, so 9F is the most after ED.
        unsigned lo = 0x80, hi = 0xBF;
        if (u[0] >= 0xC2 && u[0] <= 0xDF) n = 2;
        else if (u[0] >= 0xE0 && u[0] <= 0xEF) {
            n = 3;
            if (u[0] == 0xE0) lo = 0xA0;
            if (u[0] == 0xED) hi = 0x9F;
        } else if (u[0] >= 0xF0 && u[0] <= 0xF4) {
            n = 4;
            if (u[0] == 0xF0) lo = 0x90;
            if (u[0] == 0xF4) hi = 0x8F;
        } else
            return false;
        // The length is tested first, so the bytes after the lead are read only if they are there.
        if (left < n || u[1] < lo || u[1] > hi)
            return false;
        for (int i = 2; i < n; ++i) {
            if (u[i] < 0x80 || u[i] > 0xBF)
                return false;
        }
        p += n;
        return true;
    }

    // Qt's grammar: digits on either side of the point may be missing, and
    // the text must then read as a finite double.
    bool number()
    {
        const char *start = p;
        auto digits = [&] { while (p < end && *p >= '0' && *p <= '9') ++p; };
        if (p < end && *p == '-')
            ++p;
        // After a leading 0 no more digits are taken: 01 stops at the 1, and the caller, which
        // wants a comma or a closing bracket, refuses it.
        if (p < end && *p == '0')
            ++p;
        else
            digits();
        if (p < end && *p == '.') {
            ++p;
            digits();
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            digits();
        }
        // Without progress there was no number at all. One that runs to the end of the input
        // cannot be valid either, since the top-level array is still open.
        if (p == start || p == end)
            return false;
        bool ok = false;
        // The scan lets incomplete forms through, such as a lone minus sign; the conversion
        // refuses them.
        QByteArray::fromRawData(start, int(p - start)).toDouble(&ok);
        return ok;
    }

    bool literal(const char *word)
    {
        const size_t n = std::strlen(word);
        if (size_t(end - p) < n || std::memcmp(p, word, n) != 0)
            return false;
        p += n;
        return true;
    }

    // Any value, checked and dropped.
    bool value()
    {
        space();
        if (p == end)
            return false;
        switch (*p) {
        case '"': {
            Span s;
            return string(&s);
        }
        case '{':
            return object(nullptr);
        case '[': {
            // The failing returns below leave depth raised, which does not matter because a
            // failure ends the whole parse.
            if (++depth > kMaxDepth)
                return false;
            ++p;
            space();
            if (p < end && *p == ']') {
                ++p;
                --depth;
                return true;
            }
            for (;;) {
                if (!value())
                    return false;
                space();
                if (p < end && *p == ',') { ++p; continue; }
                if (p < end && *p == ']') { ++p; --depth; return true; }
                return false;
            }
        }
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }

    // p at '{'. With a record, its string members are read into it.
    bool object(ServerInfo *record)
    {
        if (++depth > kMaxDepth)
            return false;
        ++p;
        // A repeated key overwrites its span, and decoding waits for the closing brace, so only
        // the last text is ever decoded.
        Span fields[FieldCount];
        space();
        if (p < end && *p == '}') {
            ++p;
        } else {
            for (;;) {
                space();
                if (p == end || *p != '"')
                    return false;
                Span key;
                if (!string(&key))
                    return false;
                space();
                if (p == end || *p != ':')
                    return false;
                ++p;
                space();
                Field f = Unknown;
                // Without a record no key is looked up, so the members of nested objects are
                // checked but never stored.
                if (record)
                    f = key.plain ? fieldOf(key.begin, key.size) : fieldOfEscaped(key);
                if (f != Unknown && p < end && *p == '"') {
                    if (!string(&fields[f]))
                        return false;
                } else {
                    if (!value())
                        return false;
                    if (f != Unknown)
                        fields[f] = Span();   // the last one wins: not a string
                }
                space();
                if (p < end && *p == ',') { ++p; continue; }
                if (p < end && *p == '}') { ++p; break; }
                return false;
            }
        }
        --depth;
        if (record) {
            // Every field is assigned, with a null text where the member was missing or not a
            // string.
            record->hostname = text(fields[Hostname]);
            record->name = text(fields[Name]);
            record->ipaddress = text(fields[Ipaddress]);
            record->location = text(fields[Location]);
            record->setTopologies(text(fields[Topology]));
            record->setProtocols(text(fields[Protocol]));
            record->region = text(fields[Region]);
            record->countryName = text(fields[CountryName]);
            record->countryCode = text(fields[CountryCode]);
        }
        return true;
    }

    static Field fieldOfEscaped(const Span &key)
    {
        const QByteArray name = text(key).toUtf8();
        return fieldOf(name.constData(), name.size());
    }

    // Relies on string() having accepted the span; nothing is validated again here.
    static QString text(const Span &s)
    {
        if (!s.isString || s.size == 0)
            return QString();
        if (s.plain)
            return QString::fromUtf8(s.begin, s.size);
        QString out;
        out.reserve(s.size);
        const char *q = s.begin;
        const char *e = s.begin + s.size;
        while (q < e) {
            const char *run = q;
            // Cutting at a backslash cannot split a character, because all bytes of a multi-byte
            // UTF-8 sequence are 0x80 or above.
            while (q < e && *q != '\\')
                ++q;
            // fromUtf8 drops a byte order mark at the start of what it is
            // given; inside a string with escapes Qt keeps every U+FEFF.
            while (q - run >= 3 && std::memcmp(run, "\xEF\xBB\xBF", 3) == 0) {
                out += QChar(0xFEFF);
                run += 3;
            }
            if (q > run)
                out += QString::fromUtf8(run, int(q - run));
            if (q == e)
                break;
            ++q;   // the backslash
            const char c = *q++;
            switch (c) {
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': {
                // The digits come highest first: 00e9 gives 14 << 4 | 9, which is 0xE9.
                const ushort unit = ushort(hexValue(q[0]) << 12 | hexValue(q[1]) << 8 | hexValue(q[2]) << 4 | hexValue(q[3]));
                out += QChar(unit);   // surrogate pairs come as two units
                q += 4;
                break;
            }
            default:
                // '"', '\\', '/', and as Qt does, any other character as itself.
                out += QLatin1Char(c);
                break;
            }
        }
        return out;
    }

    // Never moves past end; each read through it is preceded by a test against end.
    const char *p;
    const char *end;
    int depth = 0;
};

} // namespace

namespace ServerListParser {

Result parse(const QByteArray &json, QVector<ServerInfo *> *records)
{
    // The parser keeps bare pointers into json, which must stay unchanged until run() returns. The
    // records hold decoded copies and do not point into it.
    Parser parser(json.constData(), json.constData() + json.size());
    return parser.run(records);
}

} // namespace ServerListParser
