#include "serverinfo.h"

#include <cstring>
#include <string>

namespace {

// The usual text is short ASCII: match it byte-wise on a lower-cased copy.
// Anything else takes Qt's Unicode-aware case-insensitive search.
// Rows of a codes:: table: listWord is lower case, case is ignored.
template<typename Row, size_t N>
int bitsOf(const QString &text, const Row (&words)[N])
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
    for (const Row &w : words) {
        const bool found = ascii ? std::strstr(lowered.c_str(), w.listWord) != nullptr
                                 : text.contains(QLatin1String(w.listWord), Qt::CaseInsensitive);
        if (found)
            bits |= w.code;
    }
    return bits;
}

} // namespace

int ServerInfo::protocolBits(const QString &text)
{
    return bitsOf(text, codes::kProtocols);
}

int ServerInfo::topologyBits(const QString &text)
{
    return bitsOf(text, codes::kTopologies);
}
