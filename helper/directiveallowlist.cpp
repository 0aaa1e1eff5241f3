/*
 * Decides whether a single directive from a caller's OpenVPN configuration may be used. Whatever
 * the table in rules() does not list is refused; a listed name must then come in the right form,
 * inline or plain, with the right number of arguments, each passing its own check. A few
 * directives whose arguments depend on each other have a function instead. The reason for a
 * refusal is built up on the way back: the check names what it expects, checkWords adds the
 * position, directiveAllowed the directive. Directives are judged one by one, with nothing
 * remembered between them, and the table does not change once built.
 */
#include "directiveallowlist.h"

#include <QHash>
#include <QList>

#include <arpa/inet.h>
#include <cstring>
#include <vector>

namespace helper {

namespace {

// ---- what an argument may be ----

bool isDigits(const QByteArray &w)
{
    // Ten digits hold every 32-bit value and can never overflow the 64-bit conversion in uintUpTo.
    // The limit counts leading zeros as well.
    if (w.isEmpty() || w.size() > 10)
        return false;
    for (const char c : w)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool uintUpTo(const QByteArray &w, quint64 max)
{
    // Compared in 64 bits, so 9999999999 is seen as larger than the limit instead of wrapping to a
    // small number. Signs and blanks have already failed isDigits.
    return isDigits(w) && w.toULongLong() <= max;
}

bool isNumber(const QByteArray &w) { return uintUpTo(w, 0x7fffffff); }
// The bound is tested first, so toUInt cannot fail here; the second test only shuts out port 0.
bool isPort(const QByteArray &w) { return uintUpTo(w, 65535) && w.toUInt() >= 1; }
bool isMtu(const QByteArray &w) { return uintUpTo(w, 65535); }
bool isVerbosity(const QByteArray &w) { return uintUpTo(w, 11); }

bool allOf(const QByteArray &w, int maxLen, bool (*ok)(char))
{
    // An empty word fails here, and so in every check built on allOf. The length is in bytes, not
    // characters.
    if (w.isEmpty() || w.size() > maxLen)
        return false;
    for (const char c : w)
        if (!ok(c))
            return false;
    return true;
}

bool isAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char firstOf(const QByteArray &w)
{
    // Lets the callers test the first character without checking for an empty word, where at(0)
    // would be out of range; a zero byte passes none of their tests.
    return w.isEmpty() ? '\0' : w.at(0);
}

// A host name or an address: what a resolver takes, nothing that reads as
// an option or a path.
bool isHost(const QByteArray &w)
{
    // A colon may come first for addresses such as ::1, but a hyphen may not, so --up fails, and a
    // slash is not accepted at any place. Only the characters are judged: a..b passes.
    return (isAlnum(firstOf(w)) || firstOf(w) == ':')
           && allOf(w, 253, [](char c) { return isAlnum(c) || c == '.' || c == '-' || c == '_' || c == ':'; });
}

bool isIpv4(const QByteArray &w)
{
    in_addr a {};
    // Fifteen is the length of 255.255.255.255. inet_pton wants all four decimal parts, so short
    // forms such as 10.1 fail.
    return w.size() <= 15 && inet_pton(AF_INET, w.constData(), &a) == 1;
}

bool isIpv6(const QByteArray &w)
{
    in6_addr a {};
    // The longest text form, with an IPv4 address as its tail, has 45 characters. A zone such as
    // %eth0 is not accepted by inet_pton.
    return w.size() <= 45 && inet_pton(AF_INET6, w.constData(), &a) == 1;
}

bool isIpAddress(const QByteArray &w) { return isIpv4(w) || isIpv6(w); }

bool isIpv6Net(const QByteArray &w)
{
    // For fd00::/64 the parts are fd00:: and 64. An address without a slash passes too, but
    // fd00::/ does not, because an empty prefix length is not a number.
    const int slash = w.indexOf('/');
    if (slash < 0)
        return isIpv6(w);
    return isIpv6(w.left(slash)) && uintUpTo(w.mid(slash + 1), 128);
}

// Cipher, digest, curve and group names, and OpenSSL's cipher strings
// ("TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384:DEFAULT:!aNULL:@SECLEVEL=0").
bool isCipherList(const QByteArray &w)
{
    // Checks characters only, not whether OpenSSL knows the name. Neither a slash nor a blank is
    // in the set, so a path does not pass.
    return allOf(w, 255, [](char c) {
        return isAlnum(c) || c == '-' || c == '_' || c == '.' || c == ':' || c == '+' || c == '!' || c == '@'
               || c == '=';
    });
}

bool isDomain(const QByteArray &w)
{
    // Like isHost but without the colon, so an IPv6 address is not taken for a domain.
    return isAlnum(firstOf(w))
           && allOf(w, 253, [](char c) { return isAlnum(c) || c == '.' || c == '-' || c == '_'; });
}

// Free text (a certificate subject, a prompt, a pushed option's start):
// no control characters.
bool isText(const QByteArray &w)
{
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // fail the comparison with 0x20. With it, text beyond ASCII passes.
    return allOf(w, 255, [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
}

bool isHexList(const QByteArray &w)
{
    // Does not look at the grouping or the number of digits, so both a0 and a0:88 pass.
    return allOf(w, 255, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':';
    });
}

bool isOptionName(const QByteArray &w)
{
    // Takes off one leading -- at most, so --up and up are judged alike. Capital letters and
    // underscores are refused.
    const QByteArray n = w.startsWith("--") ? w.mid(2) : w;
    return allOf(n, 64, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool isDnsAddress(const QByteArray &w)
{
    // addr, addr:port, [addr6]:port
    if (isIpAddress(w))
        return true;
    // The last colon separates the port, so [fd00::53]:853 splits into [fd00::53] and 853. An IPv6
    // address without brackets has been accepted above as a whole, or it fails in isIpv4 below.
    const int colon = w.lastIndexOf(':');
    if (colon < 0 || !isPort(w.mid(colon + 1)))
        return false;
    const QByteArray host = w.left(colon);
    if (host.startsWith('[') && host.endsWith(']'))
        return isIpv6(host.mid(1, host.size() - 2));
    return isIpv4(host);
}

bool isPriority(const QByteArray &w)
{
    // The range is that of a signed byte, so the two signs have different limits: -128 passes and
    // 128 does not.
    return w.startsWith('-') ? uintUpTo(w.mid(1), 128) : uintUpTo(w, 127);
}

// ---- the list ----

struct Arg
{
    // One of check and choices is set for an argument that is to be tested. An Arg with neither is
    // used only in setenvOption, as the mark of a name that takes no value.
    bool (*check)(const QByteArray &) = nullptr;   // or:
    const char *choices = nullptr;                 // "a|b|c"
    const char *what = nullptr;                    // for the error, with check
};

// Both helpers store the pointers as given and copy no text, so what they are passed must live as
// long as the table; string literals do.
Arg A(bool (*check)(const QByteArray &), const char *what) { return Arg{check, nullptr, what}; }
Arg E(const char *choices) { return Arg{nullptr, choices, nullptr}; }

// Inline takes the directive only as a block, Plain only as words on a line, Either takes both.
enum class Form { Plain, Inline, Either };

// Arguments beyond those given take the rules of the last one (for lists);
// custom, when set, judges the arguments instead.
struct Rule
{
    Form form = Form::Plain;
    // Both limits count the words after the directive's name. Where custom is set they are not
    // consulted, and that function has to do its own counting.
    int minArgs = 0;
    int maxArgs = 0;
    std::vector<Arg> args;
    bool (*custom)(const QVector<QByteArray> &words, QString *why) = nullptr;
};

bool argOk(const Arg &a, const QByteArray &w, QString *why)
{
    // Needs an Arg with check or choices set, since the loop below starts from choices. On failure
    // *why holds only the expected kind, which checkWords turns into a sentence.
    if (a.check) {
        if (a.check(w))
            return true;
        *why = QString::fromLatin1(a.what);
        return false;
    }
    // Choices are "a|b|c"; compared in place, this runs for every argument.
    for (const char *c = a.choices;;) {
        const char *end = std::strchr(c, '|');
        // For the word no and the choices yes|no|asym, the first length is 3 and does not match,
        // then c moves behind the bar and the length 2 does. Comparing the length first makes the
        // match exact: neither n nor yes|no passes.
        const int len = end ? int(end - c) : int(std::strlen(c));
        if (w.size() == len && std::memcmp(w.constData(), c, size_t(len)) == 0)
            return true;
        if (!end)
            break;
        c = end + 1;
    }
    *why = QStringLiteral("one of %1").arg(QString::fromLatin1(a.choices).replace(QLatin1Char('|'), QLatin1String(", ")));
    return false;
}

bool checkWords(const QVector<QByteArray> &w, int from, const std::vector<Arg> &args, QString *why)
{
    for (int i = from; i < w.size() && !args.empty(); ++i) {
        // The word at from is judged by args[0], and the index stops at the last rule. For
        // redirect-gateway def1 ipv6, with one rule and from at 1, both words meet that rule. With
        // no rules at all nothing is checked, so the count must have been tested before.
        const Arg &a = args.at(std::min<size_t>(i - from, args.size() - 1));
        if (!argOk(a, w.at(i), why)) {
            *why = QStringLiteral("argument %1 must be %2").arg(i).arg(*why);
            return false;
        }
    }
    return true;
}

bool counted(const QVector<QByteArray> &w, int min, int max, QString *why)
{
    // words[0] is the name and is not counted, so the vector must not be empty. The limits are
    // inclusive.
    const int n = w.size() - 1;
    if (n >= min && n <= max)
        return true;
    *why = min == max ? QStringLiteral("takes %1 argument(s)").arg(min)
                      : QStringLiteral("takes %1 to %2 arguments").arg(min).arg(max);
    return false;
}

// dhcp-option TYPE [VALUE]
bool dhcpOption(const QVector<QByteArray> &w, QString *why)
{
    // Built on the first call and shared by later ones. DISABLE-NBT is missing here because it is
    // the one type without a value, and is handled before the lookup.
    static const QHash<QByteArray, Arg> types = {
        {"DNS", A(isIpAddress, "an IP address")},       {"DNS6", A(isIpv6, "an IPv6 address")},
        {"WINS", A(isIpv4, "an IPv4 address")},         {"NBDD", A(isIpv4, "an IPv4 address")},
        {"NTP", A(isIpv4, "an IPv4 address")},          {"DOMAIN", A(isDomain, "a domain name")},
        {"DOMAIN-SEARCH", A(isDomain, "a domain name")}, {"ADAPTER_DOMAIN_SUFFIX", A(isDomain, "a domain name")},
        {"NBS", A(isDomain, "a NetBIOS scope")},        {"NBT", E("1|2|4|8")},
    };
    if (w.size() == 2 && w.at(1) == "DISABLE-NBT")
        return true;
    // value() returns an empty word when the type is absent, so a bare dhcp-option ends in the
    // message below instead of an out-of-range access.
    const auto t = types.constFind(w.value(1));
    if (t == types.constEnd()) {
        *why = QStringLiteral("argument 1 must be one of DNS, DNS6, DOMAIN, DOMAIN-SEARCH, ADAPTER_DOMAIN_SUFFIX, "
                              "WINS, NBDD, NTP, NBS, NBT, DISABLE-NBT");
        return false;
    }
    // The type counts as an argument, so 2 means the type and one value; checking starts at word
    // 2, the value.
    return counted(w, 2, 2, why) && checkWords(w, 2, {*t}, why);
}

// dns search-domains D...; dns server N address A... | resolve-domains D...
// | dnssec V | transport V | sni NAME
bool dnsOption(const QVector<QByteArray> &w, QString *why)
{
    // Fifteen arguments is what parseLine can deliver at most, 16 words less the name, which
    // leaves room for 14 domains after the keyword.
    if (w.value(1) == "search-domains")
        return counted(w, 2, 15, why) && checkWords(w, 2, {A(isDomain, "a domain name")}, why);
    if (w.value(1) != "server") {
        *why = QStringLiteral("argument 1 must be search-domains or server");
        return false;
    }
    if (!counted(w, 4, 15, why))
        return false;
    if (!isPriority(w.at(2))) {
        *why = QStringLiteral("argument 2 must be a priority from -128 to 127");
        return false;
    }
    static const QHash<QByteArray, Arg> kinds = {
        {"address", A(isDnsAddress, "an address, optionally with :port")},
        {"resolve-domains", A(isDomain, "a domain name")},
        {"dnssec", E("yes|no|optional")},
        {"transport", E("plain|DoH|DoT")},
        {"sni", A(isDomain, "a server name")},
    };
    const auto k = kinds.constFind(w.at(3));
    if (k == kinds.constEnd()) {
        *why = QStringLiteral("argument 3 must be one of address, resolve-domains, dnssec, transport, sni");
        return false;
    }
    // dnssec, transport and sni take a single value, so exactly four arguments. Addresses start at
    // word 4, so eight of them make 12 words. For resolve-domains only the general limit above
    // applies, which leaves 12 domains.
    if (k->choices || w.at(3) == "sni") {
        if (!counted(w, 4, 4, why))
            return false;
    } else if (w.at(3) == "address" && w.size() > 12) {
        *why = QStringLiteral("takes at most 8 addresses");
        return false;
    }
    return checkWords(w, 4, {*k}, why);
}

// setenv NAME [VALUE], for the names OpenVPN itself reads and the UV_
// variables it sends to the server; nothing that reaches the environment
// of the programs it runs in another way.
bool setenvOption(const QVector<QByteArray> &w, QString *why)
{
    // An empty Arg marks a name that must stand alone, without a value. A line with setenv opt
    // does not get here: the reader has taken that prefix off, and the directive behind it is
    // judged by its own rule.
    static const QHash<QByteArray, Arg> names = {
        {"FORWARD_COMPATIBLE", E("0|1")},  {"CLIENT_CERT", E("0|1")},
        {"PUSH_PEER_INFO", Arg{}},         {"REMOTE_RANDOM_HOSTNAME", Arg{}},
        {"SERVER_POLL_TIMEOUT", A(isNumber, "a number")},
    };
    const QByteArray name = w.value(1);
    const auto n = names.constFind(name);
    if (n != names.constEnd()) {
        // Has to come before checkWords, because argOk cannot handle an Arg without check and
        // choices.
        if (!n->check && !n->choices)
            return counted(w, 1, 1, why);
        return counted(w, 2, 2, why) && checkWords(w, 2, {*n}, why);
    }
    // At least one character must follow UV_, since allOf refuses an empty word. The value is
    // optional, and checkWords has nothing to test when it is left out.
    if (name.startsWith("UV_") && allOf(name.mid(3), 64, [](char c) { return isAlnum(c) || c == '_'; }))
        return counted(w, 1, 2, why) && checkWords(w, 2, {A(isText, "text without control characters")}, why);
    *why = QStringLiteral("only FORWARD_COMPATIBLE, CLIENT_CERT, PUSH_PEER_INFO, REMOTE_RANDOM_HOSTNAME, "
                          "SERVER_POLL_TIMEOUT, UV_* and \"setenv opt <directive>\"");
    return false;
}

bool httpProxyOption(const QVector<QByteArray> &w, QString *why)
{
    // The keyword is counted, so 2 means the keyword and one value. Only CUSTOM-HEADER may have a
    // second value, and both then have to pass as text. Keywords are compared exactly, so lower
    // case is refused.
    if (w.value(1) == "VERSION")
        return counted(w, 2, 2, why) && checkWords(w, 2, {E("1.0|1.1")}, why);
    if (w.value(1) == "AGENT")
        return counted(w, 2, 2, why) && checkWords(w, 2, {A(isText, "text")}, why);
    if (w.value(1) == "CUSTOM-HEADER")
        return counted(w, 2, 3, why) && checkWords(w, 2, {A(isText, "text")}, why);
    *why = QStringLiteral("argument 1 must be one of VERSION, AGENT, CUSTOM-HEADER");
    return false;
}

const QHash<QByteArray, Rule> &rules()
{
    // Filled by the lambda on the first call; C++ runs this initialisation once even if several
    // threads call. insert() replaces an entry of the same name, so a directive listed twice would
    // silently keep only the later rule.
    static const QHash<QByteArray, Rule> list = [] {
        QHash<QByteArray, Rule> r;
        // min and max leave out the directive's name. With fewer rules than max the last one
        // serves for the remaining arguments.
        const auto plain = [&r](const char *name, int min, int max, std::vector<Arg> args = {}) {
            r.insert(name, Rule{Form::Plain, min, max, std::move(args), nullptr});
        };
        const auto custom = [&r](const char *name, bool (*c)(const QVector<QByteArray> &, QString *)) {
            r.insert(name, Rule{Form::Plain, 1, 15, {}, c});
        };
        const Arg number = A(isNumber, "a number");
        const Arg mtu = A(isMtu, "a number up to 65535");
        const Arg host = A(isHost, "a host name or address");
        const Arg port = A(isPort, "a port from 1 to 65535");
        const Arg ciphers = A(isCipherList, "an algorithm name or list");
        const Arg text = A(isText, "text without control characters");
        // Shared by remote and proto so that the two cannot drift apart. The server forms are left
        // out, so proto tcp-server is refused.
        const Arg clientProto = E("udp|udp4|udp6|tcp|tcp4|tcp6|tcp-client|tcp4-client|tcp6-client");

        // Role and mode: a TLS client that pulls its settings.
        for (const char *f : {"client", "pull", "tls-client"})
            plain(f, 0, 0);
        // Connection and transport.
        plain("remote", 1, 3, {host, port, clientProto});
        plain("proto", 1, 1, {clientProto});
        plain("port", 1, 1, {port});
        plain("rport", 1, 1, {port});
        plain("nobind", 0, 0);
        // Without a number the kernel makes a new device; with one, OpenVPN
        // would attach to an existing persistent device of that name (and
        // whatever bridge it is in), which its capability lets it do.
        plain("dev", 1, 1, {E("tun|tap")});
        plain("dev-type", 1, 1, {E("tun|tap")});
        plain("topology", 1, 1, {E("net30|p2p|subnet")});
        // The lambda captures nothing, which is what lets it become the plain function pointer
        // that Arg stores.
        plain("resolv-retry", 1, 1, {Arg{[](const QByteArray &w) { return w == "infinite" || isNumber(w); },
                                         nullptr, "infinite or a number"}});
        plain("connect-retry", 1, 2, {number});
        for (const char *n : {"connect-retry-max", "connect-timeout", "server-poll-timeout"})
            plain(n, 1, 1, {number});
        plain("explicit-exit-notify", 0, 1, {number});
        for (const char *f : {"remote-random", "remote-random-hostname", "float", "persist-remote-ip",
                              "persist-tun", "persist-key", "fast-io", "disable-dco", "tun-ipv6"})
            plain(f, 0, 0);
        // OpenVPN would also take the name of a credentials file as the third argument; with these
        // fixed words a path cannot stand there.
        plain("http-proxy", 2, 4, {host, port, E("stdin|auto|auto-nct"), E("none|basic|ntlm2")});
        custom("http-proxy-option", httpProxyOption);
        plain("http-proxy-timeout", 1, 1, {number});
        // The third argument is limited to stdin for the same reason as in http-proxy.
        plain("socks-proxy", 1, 3, {host, port, E("stdin")});
        plain("sndbuf", 1, 1, {number});
        plain("rcvbuf", 1, 1, {number});
        plain("socket-flags", 1, 1, {E("TCP_NODELAY")});
        // MTU and buffers.
        for (const char *n : {"tun-mtu", "tun-mtu-extra", "tun-mtu-max", "link-mtu", "txqueuelen"})
            plain(n, 1, 1, {mtu});
        // Both arguments are optional but their order is fixed: mssfix 1400 mtu passes, mssfix mtu
        // does not, because the first word must be a number.
        plain("mssfix", 0, 2, {mtu, E("mtu|fixed")});
        plain("fragment", 1, 2, {mtu, E("mtu")});
        plain("mtu-disc", 1, 1, {E("no|maybe|yes")});
        // Keepalive and timers.
        plain("keepalive", 2, 2, {number});
        for (const char *n : {"ping", "ping-restart", "ping-exit", "session-timeout"})
            plain(n, 1, 1, {number});
        plain("ping-timer-rem", 0, 0);
        plain("inactive", 1, 2, {number});
        // Compression.
        plain("comp-lzo", 0, 1, {E("yes|no|adaptive")});
        plain("compress", 0, 1, {E("lzo|lz4|lz4-v2|stub|stub-v2|migrate")});
        plain("allow-compression", 1, 1, {E("yes|no|asym")});
        // Data channel crypto.
        for (const char *n : {"cipher", "auth", "data-ciphers", "data-ciphers-fallback", "ncp-ciphers"})
            plain(n, 1, 1, {ciphers});
        // OpenSSL loads a provider as a module found by its name, so only these fixed names are
        // accepted, not a path or a name of the caller's choice.
        plain("providers", 1, 4, {E("default|legacy|base")});
        plain("replay-window", 1, 2, {number});
        plain("mute-replay-warnings", 0, 0);
        // TLS.
        for (const char *n : {"tls-cipher", "tls-ciphersuites", "tls-groups", "ecdh-curve"})
            plain(n, 1, 1, {ciphers});
        plain("tls-version-min", 1, 2, {E("1.0|1.1|1.2|1.3"), E("or-highest")});
        plain("tls-version-max", 1, 1, {E("1.0|1.1|1.2|1.3")});
        plain("tls-cert-profile", 1, 1, {E("legacy|preferred|suiteb|insecure")});
        for (const char *n : {"tls-timeout", "hand-window", "tran-window", "reneg-bytes", "reneg-pkts"})
            plain(n, 1, 1, {number});
        plain("reneg-sec", 1, 2, {number});
        plain("remote-cert-tls", 1, 1, {E("server")});
        plain("ns-cert-type", 1, 1, {E("server")});
        // Up to eight values, all judged by the one rule given.
        plain("remote-cert-ku", 1, 8, {A(isHexList, "a hexadecimal key usage")});
        plain("remote-cert-eku", 1, 1, {text});
        plain("verify-x509-name", 1, 2, {text, E("subject|name|name-prefix")});
        plain("key-direction", 1, 1, {E("0|1")});
        // Keys and certificates: their text inline, never a path root opens.
        for (const char *n : {"ca", "cert", "key", "extra-certs", "tls-auth", "tls-crypt", "tls-crypt-v2",
                              "pkcs12", "crl-verify", "secret"})
            r.insert(n, Rule{Form::Inline, 0, 0, {}, nullptr});
        // The only directive accepted in both forms. On a line it takes one fingerprint; as a
        // block its text is not examined here.
        r.insert("peer-fingerprint", Rule{Form::Either, 1, 1, {A(isHexList, "a SHA256 fingerprint")}, nullptr});
        // Credentials: asked over the management channel, never from a file.
        for (const char *f : {"auth-user-pass", "askpass", "auth-nocache", "push-peer-info"})
            plain(f, 0, 0);
        // These words decide what happens after a failed login; where the credentials come from is
        // settled by the argument-free directives above.
        plain("auth-retry", 1, 1, {E("none|nointeract|interact")});
        plain("static-challenge", 2, 2, {text, E("0|1")});
        // Routing and DNS.
        plain("route", 1, 4, {host, host, host, Arg{[](const QByteArray &w) { return w == "default" || isNumber(w); },
                                                    nullptr, "a metric or default"}});
        // The gateway in second place may be a host name, and is judged by its characters alone,
        // while the network must be a real IPv6 address with an optional prefix length.
        plain("route-ipv6", 1, 3, {A(isIpv6Net, "an IPv6 network"), host, number});
        plain("route-gateway", 1, 1, {Arg{[](const QByteArray &w) { return w == "dhcp" || isIpv4(w); },
                                          nullptr, "an IPv4 address or dhcp"}});
        plain("route-ipv6-gateway", 1, 1, {A(isIpv6, "an IPv6 address")});
        plain("route-metric", 1, 1, {number});
        plain("route-delay", 0, 2, {number});
        plain("route-method", 1, 1, {E("adaptive|ipapi|exe")});
        plain("max-routes", 1, 1, {number});
        for (const char *f : {"route-nopull", "allow-pull-fqdn", "block-ipv6", "block-outside-dns"})
            plain(f, 0, 0);
        // Up to eight flags in any order, all judged by this single rule; repeated or
        // contradictory flags are not noticed here.
        const Arg gatewayFlag = E("local|autolocal|def1|bypass-dhcp|bypass-dns|block-local|ipv6|!ipv4");
        plain("redirect-gateway", 0, 8, {gatewayFlag});
        plain("redirect-private", 0, 8, {gatewayFlag});
        plain("pull-filter", 2, 2, {E("accept|ignore|reject"), text});
        custom("dhcp-option", dhcpOption);
        custom("dns", dnsOption);
        plain("ifconfig", 2, 2, {A(isIpv4, "an IPv4 address")});
        // Only the first address may carry a prefix length; the second, the remote end, must be a
        // bare address.
        plain("ifconfig-ipv6", 2, 2, {A(isIpv6Net, "an IPv6 address/bits"), A(isIpv6, "an IPv6 address")});
        plain("ifconfig-nowarn", 0, 0);
        // Log detail (the log itself is OpenVPN's standard output).
        plain("verb", 1, 1, {A(isVerbosity, "a number from 0 to 11")});
        plain("mute", 1, 1, {number});
        plain("disable-occ", 0, 0);
        // Reading the configuration.
        plain("ignore-unknown-option", 1, 15, {A(isOptionName, "an option name")});
        custom("setenv", setenvOption);
        // Allowing the block does not allow its contents: the reader passes on the directives
        // inside one by one, and each is looked up in this same table.
        r.insert("connection", Rule{Form::Inline, 0, 0, {}, nullptr});
        return r;
    }();
    return list;
}

QString printableName(const QByteArray &name)
{
    // Stricter than a plain control character filter because the name is shown between single
    // quotes: blanks, quotes, backslashes and non-ASCII bytes are escaped too, so a'b becomes
    // a\x27b. At most 64 bytes are shown.
    QString out;
    for (const char c : name.left(64)) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x7f && c != '\'' && c != '\\')
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace

bool directiveAllowed(const ConfigDirective &d, QString *why)
{
    // Needs at least the name in words, which the reader guarantees by skipping lines without
    // words. *why is written only when the answer is false.
    const QByteArray &name = d.words.at(0);
    const auto refused = [&name] { return QStringLiteral("directive '%1' is not allowed").arg(printableName(name)); };
    // The lookup is exact, so Remote is unknown although remote is listed. Leading hyphens have
    // been taken off by the reader.
    const auto rule = rules().constFind(name);
    if (rule == rules().constEnd()) {
        *why = refused();
        return false;
    }
    QString reason;
    bool ok = true;
    if (d.isInline) {
        // For a block only the form is judged; its text in words[1] goes neither through the count
        // nor through the argument checks.
        if (rule->form == Form::Plain) {
            reason = QStringLiteral("not as an inline block");
            ok = false;
        } else if (name == "connection" && d.inConnection) {
            // The table allows connection as a block anywhere, so nesting has to be caught here,
            // with the mark the reader puts on directives it finds inside one.
            reason = QStringLiteral("inside a <connection> block");
            ok = false;
        }
    } else if (rule->form == Form::Inline) {
        // This is what turns down a line such as ca /etc/ca.crt, where OpenVPN would open the path
        // itself.
        reason = QStringLiteral("only as an inline block <%1>, never as a file").arg(printableName(name));
        ok = false;
    } else if (rule->custom) {
        ok = rule->custom(d.words, &reason);
    } else {
        // The count comes first, so a wrong number of arguments is reported as such and checkWords
        // is not reached. Checking starts at 1 because words[0] is the name.
        ok = counted(d.words, rule->minArgs, rule->maxArgs, &reason) && checkWords(d.words, 1, rule->args, &reason);
    }
    // Puts the parts together, for example: directive 'remote' is not allowed: argument 2 must be
    // a port from 1 to 65535.
    if (!ok)
        *why = refused() + QStringLiteral(": ") + reason;
    return ok;
}

} // namespace helper
