// fuzz-links: vorlen_helper_actions
// resolv.conf as DHCP clients and other tools leave it: the servers read
// from it are dotted IPv4 addresses, and writing a list keeps every other
// line, in order, and reads back as exactly that list.
#include "actions/actions.h"
#include "fuzzsupport.h"

namespace {

QList<QByteArray> otherLines(const QByteArray &text)
{
    QList<QByteArray> out;
    QList<QByteArray> lines = text.split('\n');
    if (text.isEmpty() || text.endsWith('\n'))
        lines.removeLast();
    for (const QByteArray &l : qAsConst(lines)) {
        if (l.simplified().split(' ').value(0) != "nameserver")
            out << l;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzz::input(data, size);
    for (const QString &s : helper::ResolvConf::ipv4NameServers(text)) {
        FUZZ_CHECK(fuzz::isIPv4(s), s.toUtf8());
    }
    static const QStringList lists[] = {
        {},
        {QStringLiteral("10.8.0.1")},
        {QStringLiteral("10.8.0.1"), QStringLiteral("192.0.2.53")},
    };
    const QStringList &servers = lists[size % 3];
    const QByteArray written = helper::ResolvConf::withNameServers(text, servers);
    FUZZ_CHECK(helper::ResolvConf::ipv4NameServers(written) == servers, written);
    FUZZ_CHECK(otherLines(written) == otherLines(text), written);
    FUZZ_CHECK(helper::ResolvConf::withNameServers(written, servers) == written, written);
    return 0;
}
