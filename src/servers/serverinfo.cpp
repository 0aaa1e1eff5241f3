#include "serverinfo.h"

#include <cstring>
#include <string>

namespace {

struct Word
{
    const char *lower;   // the word in lower case; case is ignored when matching
    int bit;
};

// The usual text is short ASCII: match it byte-wise on a lower-cased copy.
// Anything else takes Qt's Unicode-aware case-insensitive search.
template<size_t N>
int bitsOf(const QString &text, const Word (&words)[N])
{
    std::string lowered;
    lowered.reserve(size_t(text.size()));
    bool ascii = true;
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        if (u == 0 || u >= 0x80) {
            ascii = false;
            break;
        }
        lowered.push_back(char(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u));
    }
    int bits = 0;
    for (const Word &w : words) {
        const bool found = ascii ? std::strstr(lowered.c_str(), w.lower) != nullptr
                                 : text.contains(QLatin1String(w.lower), Qt::CaseInsensitive);
        if (found)
            bits |= w.bit;
    }
    return bits;
}

} // namespace

int ServerInfo::protocolBits(const QString &text)
{
    static const Word words[] = {
        {"openvpn", PROTO_OPENVPN}, {"pptp", PROTO_PPTP}, {"l2tp", PROTO_L2TP}, {"sstp", PROTO_SSTP}};
    return bitsOf(text, words);
}

int ServerInfo::topologyBits(const QString &text)
{
    static const Word words[] = {
        {"shared", TOPO_SHARED}, {"public", TOPO_PUBLIC}, {"modulating", TOPO_MODULATING}, {"dedicated", TOPO_DEDICATED}};
    return bitsOf(text, words);
}
