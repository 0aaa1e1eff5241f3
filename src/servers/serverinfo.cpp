#include "serverinfo.h"

namespace {

struct Word
{
    const char *text;
    int bit;
};

template<size_t N>
int bitsOf(const QString &text, const Word (&words)[N])
{
    int bits = 0;
    for (const Word &w : words) {
        if (text.contains(QLatin1String(w.text), Qt::CaseInsensitive))
            bits |= w.bit;
    }
    return bits;
}

} // namespace

int ServerInfo::protocolBits(const QString &text)
{
    static const Word words[] = {
        {"OpenVPN", PROTO_OPENVPN}, {"PPTP", PROTO_PPTP}, {"L2TP", PROTO_L2TP}, {"SSTP", PROTO_SSTP}};
    return bitsOf(text, words);
}

int ServerInfo::topologyBits(const QString &text)
{
    static const Word words[] = {
        {"Shared", TOPO_SHARED}, {"Public", TOPO_PUBLIC}, {"Modulating", TOPO_MODULATING}, {"Dedicated", TOPO_DEDICATED}};
    return bitsOf(text, words);
}
