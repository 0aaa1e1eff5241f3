/*
 * Checks which OpenVPN launch lines and configurations the helper lets through, and compares its
 * reading of a configuration with that of a real OpenVPN 2.6. parseLaunchLine takes the config
 * path and management port from a line, checkConfigText accepts listed directives in listed forms,
 * and readCallerConfig adds checks on the file itself. OpenVPN cuts long lines into pieces and has
 * its own rules for inline blocks and backslashes, so many rows depend on exact byte counts. Tests
 * that start OpenVPN are skipped where it isn't installed, and the file test is skipped without
 * root.
 */
#include "configreader.h"
#include "launchpolicy.h"
#include "testenv.h"

#include <QtTest>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

class TestLaunchPolicy : public QObject
{
    Q_OBJECT

private slots:
    void launchLine_data();
    void launchLine();
    void launchLineRefused_data();
    void launchLineRefused();
    void configAccepted_data();
    void configAccepted();
    void shippedConfigsAccepted_data();
    void shippedConfigsAccepted();
    void configRefused_data();
    void configRefused();
    void configUnreadable_data();
    void configUnreadable();
    void allowedReadByOpenVpn_data();
    void allowedReadByOpenVpn();
    void readerMatchesOpenVpn();
    void readAsOpenVpnReads_data();
    void readAsOpenVpnReads();
    void configFile_data();
    void configFile();
};

// The first word passes as a Linux path, a Windows path or a plain x; only the config path and the
// port are compared. Ports 1 and 65535 are the ends of the allowed range.
void TestLaunchPolicy::launchLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("config");
    QTest::addColumn<int>("port");
    QTest::newRow("client-line") << "\"/opt/vorlen/openvpn.exe\" --config \"/home/u/cfg/New York-Shared-UDP.ovpn\" --management 127.0.0.1 50123 --management-query-passwords"
                                 << "/home/u/cfg/New York-Shared-UDP.ovpn" << 50123;
    QTest::newRow("windows-program") << "\"C:\\Program Files\\VorlenVPN\\openvpn.exe\" --config \"/c.ovpn\" --management 127.0.0.1 1 --management-query-passwords"
                                     << "/c.ovpn" << 1;
    // The options may come in another order, so a parser that went by position would fail here.
    QTest::newRow("other-order") << "\"x\" --management-query-passwords --management 127.0.0.1 65535 --config \"/c.ovpn\""
                                 << "/c.ovpn" << 65535;
}

void TestLaunchPolicy::launchLine()
{
    QFETCH(QString, line);
    QFETCH(QString, config);
    QFETCH(int, port);
    helper::LaunchLine l;
    QString error;
    QVERIFY2(helper::parseLaunchLine(line, &l, &error), qPrintable(error));
    QCOMPARE(l.configPath, config);
    QCOMPARE(int(l.managementPort), port);
}

void TestLaunchPolicy::launchLineRefused_data()
{
    QTest::addColumn<QString>("line");
    const QString tail = QStringLiteral(" --management-query-passwords");
    QTest::newRow("extra-option") << "\"x\" --config \"/c\" --management 127.0.0.1 5000" + tail + " --up /tmp/x";
    // An option that OpenVPN itself knows is refused too: only those of the accepted lines may
    // appear.
    QTest::newRow("script-security") << "\"x\" --config \"/c\" --script-security 2 --management 127.0.0.1 5000" + tail;
    QTest::newRow("config-twice") << "\"x\" --config \"/c\" --config \"/d\" --management 127.0.0.1 5000" + tail;
    QTest::newRow("no-config") << "\"x\" --management 127.0.0.1 5000" + tail;
    QTest::newRow("no-query") << QStringLiteral("\"x\" --config \"/c\" --management 127.0.0.1 5000");
    QTest::newRow("management-wildcard") << "\"x\" --config \"/c\" --management 0.0.0.0 5000" + tail;
    QTest::newRow("port-0") << "\"x\" --config \"/c\" --management 127.0.0.1 0" + tail;
    QTest::newRow("port-65536") << "\"x\" --config \"/c\" --management 127.0.0.1 65536" + tail;
    QTest::newRow("port-text") << "\"x\" --config \"/c\" --management 127.0.0.1 abc" + tail;
    QTest::newRow("unbalanced") << "\"x\" --config \"/c --management 127.0.0.1 5000" + tail;
    // Without a program the first word is an option, and it must not be swallowed as the program's
    // name.
    QTest::newRow("no-program") << "--config \"/c\" --management 127.0.0.1 5000" + tail;
    QTest::newRow("newline") << "\"x\" --config \"/c\n\" --management 127.0.0.1 5000" + tail;
}

void TestLaunchPolicy::launchLineRefused()
{
    QFETCH(QString, line);
    helper::LaunchLine l;
    QString error;
    QVERIFY(!helper::parseLaunchLine(line, &l, &error));
    QVERIFY(!error.isEmpty());
}

// Holds refused names in places where they are not directives: behind ; and #, and as data inside
// the <ca> block. configFile writes the same text as its acceptable file.
static const QByteArray kGoodConfig =
    "client\n"
    "dev tun\n"
    "proto udp\n"
    "remote 10.0.0.1 1194\n"
    "auth-user-pass\n"
    "; up /bin/false   (commented out)\n"
    "# plugin /x.so\n"
    "verify-x509-name server name\n"
    "remote-cert-tls server\n"
    "<ca>\n"
    "-----BEGIN CERTIFICATE-----\n"
    "up down plugin\n"
    "-----END CERTIFICATE-----\n"
    "</ca>\n"
    "http-proxy 10.0.0.2 8080 auto\n"
    "setenv UV_X 1\n";

// What the big providers ship, with the directives this list is for.
static const QByteArray kProviderConfig =
    "client\n"
    "dev tun\n"
    "proto udp\n"
    "remote vpn1.example.com 1194 udp\n"
    "remote 2001:db8::1 443 tcp-client\n"
    "remote-random\n"
    "resolv-retry infinite\n"
    "nobind\n"
    "tun-mtu 1500\n"
    "tun-mtu-extra 32\n"
    "mssfix 1450\n"
    "persist-key\n"
    "persist-tun\n"
    "persist-remote-ip\n"
    "ping 15\n"
    "ping-restart 0\n"
    "ping-timer-rem\n"
    "keepalive 10 60\n"
    "reneg-sec 0\n"
    "comp-lzo no\n"
    "compress lz4-v2\n"
    "allow-compression asym\n"
    "fast-io\n"
    "sndbuf 524288\n"
    "rcvbuf 524288\n"
    "cipher AES-256-CBC\n"
    "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305\n"
    "data-ciphers-fallback AES-256-CBC\n"
    "auth SHA512\n"
    "tls-client\n"
    "tls-version-min 1.2 or-highest\n"
    "tls-cipher TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384:@SECLEVEL=0\n"
    "remote-cert-tls server\n"
    "remote-cert-eku \"TLS Web Server Authentication\"\n"
    "verify-x509-name \"C=NL, O=Example, CN=vpn1.example.com\" subject\n"
    "key-direction 1\n"
    "auth-user-pass\n"
    "auth-nocache\n"
    "auth-retry interact\n"
    "static-challenge \"Enter your code\" 1\n"
    "push-peer-info\n"
    "redirect-gateway def1 bypass-dhcp ipv6\n"
    "route 192.0.2.0 255.255.255.0 net_gateway\n"
    "route-ipv6 2001:db8:1::/48\n"
    "route-metric 1\n"
    "route-delay 2\n"
    "route-method exe\n"
    "block-ipv6\n"
    "pull-filter ignore \"dhcp-option DNS\"\n"
    "pull-filter ignore route-ipv6\n"
    "dhcp-option DNS 10.8.0.1\n"
    "dhcp-option DOMAIN example.com\n"
    "dns server 0 address 10.8.0.1 [2001:db8::53]:53\n"
    "dns search-domains example.com\n"
    "explicit-exit-notify 2\n"
    "connect-retry 1 2\n"
    "server-poll-timeout 4\n"
    "setenv FORWARD_COMPATIBLE 1\n"
    "setenv CLIENT_CERT 0\n"
    "setenv opt block-outside-dns\n"
    "ignore-unknown-option block-outside-dns --register-dns\n"
    "providers legacy default\n"
    "disable-occ\n"
    "mute-replay-warnings\n"
    "verb 3\n"
    "mute 20\n"
    "<ca>\nMIIB\n</ca>\n"
    "<cert>\nMIIB\n</cert>\n"
    "<key>\nMIIE\n</key>\n"
    "<tls-auth>\n6acef03f\n</tls-auth>\n"
    "<tls-crypt>\n6acef03f\n</tls-crypt>\n"
    "<tls-crypt-v2>\nMIIB\n</tls-crypt-v2>\n"
    "<crl-verify>\nMIIB\n</crl-verify>\n"
    "<extra-certs>\nMIIB\n</extra-certs>\n"
    "<pkcs12>\nMIIB\n</pkcs12>\n"
    "<peer-fingerprint>\n00:01:02:03:04:05:06:07:08:09:0A:0B:0C:0D:0E:0F:10:11:12:13:14:15:16:17:18:19:1A:1B:1C:1D:1E:1F\n</peer-fingerprint>\n"
    "peer-fingerprint 00:01:02:03:04:05:06:07:08:09:0A:0B:0C:0D:0E:0F:10:11:12:13:14:15:16:17:18:19:1A:1B:1C:1D:1E:1F\n";

// The rest of the list, each directive in the forms it is allowed in.
static const QByteArray kMoreDirectives =
    "client\n"
    "pull\n"
    "tls-client\n"
    "rport 443\n"
    "port 443\n"
    "dev tap\n"
    "dev-type tap\n"
    "topology subnet\n"
    "connect-retry-max 5\n"
    "connect-timeout 10\n"
    "float\n"
    "disable-dco\n"
    "tun-ipv6\n"
    "http-proxy 10.0.0.1 8080 stdin basic\n"
    "http-proxy 10.0.0.1 8080 auto-nct ntlm2\n"
    "http-proxy-option VERSION 1.1\n"
    "http-proxy-option AGENT Mozilla\n"
    "http-proxy-option CUSTOM-HEADER X-Foo bar\n"
    "http-proxy-timeout 5\n"
    "socket-flags TCP_NODELAY\n"
    "tun-mtu-max 1600\n"
    "link-mtu 1500\n"
    "txqueuelen 100\n"
    "mssfix 1400 mtu\n"
    "fragment 1300 mtu\n"
    "mtu-disc yes\n"
    "ping-exit 60\n"
    "session-timeout 3600\n"
    "inactive 3600 1000\n"
    "compress\n"
    "comp-lzo\n"
    "ncp-ciphers AES-256-GCM\n"
    "replay-window 64 15\n"
    "tls-ciphersuites TLS_AES_256_GCM_SHA384\n"
    "tls-groups X25519:P-256\n"
    "ecdh-curve secp384r1\n"
    "tls-version-max 1.3\n"
    "tls-cert-profile preferred\n"
    "tls-timeout 2\n"
    "hand-window 60\n"
    "tran-window 3600\n"
    "reneg-bytes 1000000\n"
    "reneg-pkts 1000\n"
    "reneg-sec 3600 3000\n"
    "ns-cert-type server\n"
    "remote-cert-ku a0 88\n"
    "askpass\n"
    "static-challenge \"code\" 0\n"
    "route-ipv6 2001:db8::/32 2001:db8::1 5\n"
    "route-gateway dhcp\n"
    "route-ipv6-gateway 2001:db8::1\n"
    "max-routes 100\n"
    "route-nopull\n"
    "allow-pull-fqdn\n"
    "redirect-private local\n"
    "redirect-gateway !ipv4 ipv6 block-local autolocal bypass-dns\n"
    "dhcp-option DNS6 2001:db8::1\n"
    "dhcp-option WINS 10.0.0.1\n"
    "dhcp-option NBT 2\n"
    "dhcp-option NBS scope\n"
    "dhcp-option DISABLE-NBT\n"
    "dhcp-option NTP 10.0.0.1\n"
    "dhcp-option NBDD 10.0.0.1\n"
    "dhcp-option DOMAIN-SEARCH example.com\n"
    "dhcp-option ADAPTER_DOMAIN_SUFFIX example.com\n"
    "dns server -5 resolve-domains a.example b.example\n"
    "dns server 1 dnssec optional\n"
    "dns server 1 transport DoT\n"
    "dns server 1 sni dns.example\n"
    "ifconfig 10.8.0.2 10.8.0.1\n"
    "ifconfig-ipv6 2001:db8::2/64 2001:db8::1\n"
    "ifconfig-nowarn\n"
    "setenv PUSH_PEER_INFO\n"
    "setenv REMOTE_RANDOM_HOSTNAME\n"
    "setenv SERVER_POLL_TIMEOUT 5\n"
    "setenv UV_IPV6 yes\n"
    "route 10.0.0.0 255.0.0.0 vpn_gateway default\n"
    "route remote_host 255.255.255.255 net_gateway 5\n"
    "explicit-exit-notify\n"
    "route-delay\n"
    "remote-random-hostname\n"
    "connect-retry 5\n"
    "socks-proxy 10.0.0.1\n"
    "keepalive 10 120\n";

void TestLaunchPolicy::configAccepted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("typical") << kGoodConfig;
    QTest::newRow("provider") << kProviderConfig;
    QTest::newRow("more-directives") << kMoreDirectives;
    // replace edits in place, hence the copy of the constant. The \r before each line break must
    // not become part of the line's last word.
    QTest::newRow("crlf") << QByteArray(kGoodConfig).replace("\n", "\r\n");
    // Lines inside <connection> are directives, not data as in <ca>, so remote is checked there
    // like anywhere else.
    QTest::newRow("connection-block") << QByteArray("<connection>\nremote 10.0.0.1 1194 udp\n</connection>\nclient\n");
    // "remote " is 7 bytes and 7 + 247 = 254, the longest line that passes. configUnreadable_data
    // has the same line with one byte more.
    QTest::newRow("254-byte-line") << QByteArray("remote ") + QByteArray(247, 'a');
    QTest::newRow("254-byte-line-and-newline") << QByteArray("remote ") + QByteArray(247, 'a') + "\n";
    QTest::newRow("optional-directive") << QByteArray("client\nsetenv opt block-outside-dns\n");
    QTest::newRow("legacy-provider") << QByteArray("client\nproviders legacy default\n");
    // stdin may stand where a credentials file would be named; a path in that place is refused
    // below.
    QTest::newRow("socks-proxy-asks") << QByteArray("socks-proxy 10.0.0.2 1080\nsocks-proxy 10.0.0.2 1080 stdin\n");
    QTest::newRow("double-dash-and-quotes") << QByteArray("--client\n'dev' \"tun\"\nremote \"10.0.0.1\" 1194\n");
    // The literal is split because the c of client is a hex digit and would be read as part of
    // \xBF.
    QTest::newRow("byte-order-mark") << QByteArray("\xEF\xBB\xBF" "client\n");
    // An inline block is read in 255-byte pieces: a long line of key text
    // is data, and so is a piece that only starts with part of the tag.
    QTest::newRow("long-inline-line") << "<ca>\n" + QByteArray(600, 'A') + "\n</ca>\nclient\n";
    // 254 bytes of A and the < fill the first piece, so the next one starts with /ca> and ends
    // nothing. The up line is therefore still data, and the last </ca> closes the block.
    QTest::newRow("tag-split-across-pieces") << "<ca>\n" + QByteArray(254, 'A') + "</ca>\nup /bin/sh\n</ca>\n";
    // The backslash doesn't protect the #, so the rest of the line is a comment.
    // readAsOpenVpnReads_data puts the same layout to OpenVPN.
    QTest::newRow("comment-after-backslash") << QByteArray("remote 10.0.0.1 \\#up /bin/sh\n");
    // OpenVPN reads 16 words of a line and not the rest.
    QTest::newRow("seventeenth-word-unread") << QByteArray("dns search-domains a b c d e f g h i j k l m n up\n");
}

void TestLaunchPolicy::configAccepted()
{
    QFETCH(QByteArray, text);
    QString error;
    QVERIFY2(helper::checkConfigText(text, &error), qPrintable(error));
}

// Every configuration the program ships must pass as it is.
void TestLaunchPolicy::shippedConfigsAccepted_data()
{
    QTest::addColumn<QString>("path");
    // VORLEN_SOURCE_DIR has to be a string literal set by the build, as it is joined with the next
    // literal at compile time. Subfolders are searched too, so a new .ovpn file gets its row
    // without a change here.
    QDirIterator it(QStringLiteral(VORLEN_SOURCE_DIR "/src/resources/configs"), {QStringLiteral("*.ovpn")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
    }
}

void TestLaunchPolicy::shippedConfigsAccepted()
{
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY2(helper::checkConfigText(f.readAll(), &error), qPrintable(error));
}

// Each row names the directive the error must name.
void TestLaunchPolicy::configRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("directive");
    const QByteArray head = "client\nremote 10.0.0.1 1194\n";
    // Adds the last line break itself, so the row texts leave theirs out. The third argument is
    // the name that the error has to quote.
    const auto row = [&head](const char *tag, const QByteArray &line, const char *name) {
        QTest::newRow(tag) << head + line + "\n" << QString::fromLatin1(name);
    };
    // The attacks measured against the refused-name list, one per class.
    row("statistics-file-write", "status /etc/shadow 1", "status");
    row("statistics-file-version", "status-version 3", "status-version");
    // Both lines hold refused names, and the error has to give the first one.
    row("client-config-dir-echo", "mode server\nclient-config-dir /root", "mode");
    row("client-config-dir", "client-config-dir /root", "client-config-dir");
    // http-proxy itself is allowed, and auto, auto-nct or stdin may follow the port. A path there
    // would make OpenVPN read credentials from that file.
    row("proxy-credentials-file", "http-proxy 10.0.0.2 8080 /root/.netrc basic", "http-proxy");
    row("proxy-user-pass-file", "http-proxy-user-pass /root/.netrc", "http-proxy-user-pass");
    row("socks-credentials-file", "socks-proxy 10.0.0.2 1080 /etc/shadow", "socks-proxy");
    // Certificates and keys pass only as inline blocks: <cert> is in kProviderConfig, but cert
    // with a path is refused.
    row("cert-path", "cert /etc/ssl/certs/host.pem", "cert");
    row("key-path", "key /etc/ssl/private/host.key", "key");
    row("ca-path", "ca /etc/ssl/certs/ca-certificates.crt", "ca");
    row("tls-auth-path", "tls-auth /root/ta.key 1", "tls-auth");
    row("tls-crypt-v2-path", "tls-crypt-v2 /root/tc.key", "tls-crypt-v2");
    row("pkcs12-path", "pkcs12 /root/id.p12", "pkcs12");
    row("crl-verify-dir", "crl-verify /root dir", "crl-verify");
    row("secret-path", "secret /root/static.key", "secret");
    row("capath", "capath /etc/ssl/certs", "capath");
    row("auth-user-pass-file", "auth-user-pass /etc/shadow", "auth-user-pass");
    row("askpass-file", "askpass /etc/shadow", "askpass");
    row("server", "server 10.8.0.0 255.255.255.0", "server");
    row("mode-server", "mode server", "mode");
    row("tls-server", "tls-server", "tls-server");
    row("port-share", "port-share 127.0.0.1 22", "port-share");
    // proto udp passes, so it is the value that is refused here. The protocol at the end of a
    // remote line is held to the same rule.
    row("tcp-server", "proto tcp-server", "proto");
    row("remote-tcp-server", "remote 10.0.0.1 443 tcp-server", "remote");
    row("local-port", "lport 53", "lport");
    row("bind-address", "local 0.0.0.0", "local");
    row("device-node", "dev-node /dev/sda", "dev-node");
    // dev passes with the bare types tun and tap; a name or a number would pick one particular
    // device.
    row("device-name", "dev eth0", "dev");
    row("existing-device", "dev tap9", "dev");
    row("numbered-device", "dev tun0", "dev");
    row("mktun", "mktun\ndev tun9\nuser nobody", "mktun");
    row("rmtun", "rmtun", "rmtun");
    row("user", "user nobody", "user");
    // Code, files and where OpenVPN runs.
    for (const char *d : {"plugin /usr/lib/x.so", "up /bin/sh", "down /bin/sh", "route-up /bin/sh",
                          "route-pre-down /bin/sh", "ipchange /bin/sh", "script-security 2",
                          "tls-verify /bin/sh", "auth-user-pass-verify /bin/sh via-env",
                          "client-connect /bin/sh", "learn-address /bin/sh", "log /etc/passwd",
                          "log-append /etc/passwd", "writepid /etc/passwd", "cd /etc", "chroot /tmp",
                          "config /tmp/other.conf", "management 0.0.0.0 7505", "management-client-user root",
                          "daemon", "iproute /tmp/evil", "genkey secret /etc/passwd",
                          "pkcs11-providers /tmp/evil.so", "engine dynamic", "tmp-dir /root",
                          "replay-persist /etc/passwd", "tls-export-cert /root", "echo forget-passwords",
                          "mark 1", "syslog"}) {
        const QByteArray line(d);
        // The expected name runs up to the first blank, or is the whole line where there is none,
        // as with daemon and syslog.
        QTest::newRow(d) << head + line + "\n" << QString::fromLatin1(line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')));
    }
    // legacy and default pass as provider names; a path is refused, whether absolute or relative.
    row("providers-path", "providers default /tmp/evil.so", "providers");
    row("providers-relative", "providers ../../../tmp/evil", "providers");
    // setenv depends on the variable: UV_X, FORWARD_COMPATIBLE and CLIENT_CERT pass, but
    // LD_PRELOAD and PATH would change how programs are loaded and found.
    row("setenv-ld-preload", "setenv LD_PRELOAD /tmp/evil.so", "setenv");
    row("setenv-path", "setenv PATH /tmp", "setenv");
    row("setenv-safe", "setenv-safe X 1", "setenv-safe");
    // OpenVPN runs "setenv opt <directive>" as that directive.
    row("setenv-opt", "setenv opt plugin /tmp/evil.so", "plugin");
    // Nothing follows opt, so there is no directive to look up. The reported name shows its blank
    // as \x20, just as line breaks are shown further down.
    row("setenv-opt-bare", "setenv opt", "setenv\\x20opt");
    // Only the first setenv opt is taken off. What remains is a setenv again, so that is the name
    // in the error.
    row("setenv-opt-twice", "setenv opt setenv opt genkey secret /etc/passwd", "setenv");
    // Read as OpenVPN reads names: any case is another (unknown) name.
    row("upper-case", "UP /bin/sh", "UP");
    row("double-dash", "--up /bin/sh", "up");
    row("quoted-name", "\"up\" /bin/sh", "up");
    row("single-quoted-name", "'plugin' /x.so", "plugin");
    row("indented", "   \tup /bin/sh", "up");
    // Not built with row, because the byte order mark has to be at the very start of the text,
    // ahead of head.
    QTest::newRow("after-byte-order-mark") << "\xEF\xBB\xBFplugin /tmp/evil.so\n" + head << "plugin";
    row("after-inline-block", "<ca>\nx\n</ca>\nup /bin/sh", "up");
    row("after-indented-end-tag", "<ca>\nx\n \t</ca>\nplugin /tmp/evil.so", "plugin");
    // The tag ends the block even with text behind it; a reader that wanted the tag alone would
    // take the plugin line for data.
    row("after-end-tag-prefix", "<ca>\nx\n</ca>trailing\nplugin /tmp/evil.so", "plugin");
    row("inside-connection", "<connection>\nremote 10.0.0.1\nup /bin/sh\n</connection>", "up");
    // The name of a block is checked like that of a directive, so a refused one can't pass by
    // having its argument inline. remote and auth-user-pass are allowed as directives, but not as
    // blocks.
    row("inline-up", "<up>\n/bin/sh\n</up>", "up");
    row("inline-plugin", "<plugin>\nx\n</plugin>", "plugin");
    row("inline-remote", "<remote>\n10.0.0.1\n</remote>", "remote");
    row("inline-auth-user-pass", "<auth-user-pass>\nu\np\n</auth-user-pass>", "auth-user-pass");
    // A backslash before the line break makes the break part of the word:
    // "<ca>\n" opens no block, so the lines after it are directives.
    row("backslash-before-line-break", "setenv opt <ca>\\\nplugin /tmp/evil.so\n</ca>", "<ca>\\x0a");
    row("backslash-before-crlf", "setenv opt <ca>\\\r\nplugin /tmp/evil.so\r\n</ca>\r", "<ca>\\x0d");
    // The piece after an end tag of 255 bytes or more is a line of its own.
    row("after-long-end-tag", "<ca>\nx\n</ca>" + QByteArray(250, 'y') + "plugin /tmp/evil.so", "plugin");
    // A 255-byte piece that is all key text; the end tag starts the next.
    row("end-tag-in-second-piece", "<ca>\n" + QByteArray(255, 'A') + "</ca>\nplugin /tmp/evil.so", "plugin");
    // Inside <connection>, OpenVPN keeps 255 bytes of a longer line, drops
    // two, and reads on from there as a new line.
    row("connection-long-line", "<connection>\nremote 10.0.0.1 1194" + QByteArray(235, ' ') + "ZZplugin /x.so\n</connection>",
        "plugin");
}

void TestLaunchPolicy::configRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, directive);
    QString error;
    QVERIFY(!helper::checkConfigText(text, &error));
    // Pins the wording of the message and captures the quoted name. A line number must be present
    // but isn't compared; configUnreadable checks exact numbers.
    static const QRegularExpression named(QStringLiteral("^line \\d+: directive '([^']*)' is not allowed"));
    const QRegularExpressionMatch m = named.match(error);
    QVERIFY2(m.hasMatch(), qPrintable(error));
    QCOMPARE(m.captured(1), directive);
}

// Text OpenVPN itself stops on: refused, with the line, but no directive.
void TestLaunchPolicy::configUnreadable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    const QByteArray head = "client\nremote 10.0.0.1 1194\n";
    // OpenVPN reads 256-byte pieces: the second piece of this line is "up ...".
    QTest::newRow("long-line") << head + "remote " + QByteArray(248, 'a') + "up /bin/sh\n" << "line 3: longer than 254 bytes";
    QTest::newRow("255-byte-line") << head + "remote " + QByteArray(248, 'a') + "\n" << "line 3: longer than 254 bytes";
    // The length is given because the literal would otherwise end at the NUL: 8 + 1 + 10 + 1 = 20
    // bytes. This message is expected without a line number.
    QTest::newRow("nul") << head + QByteArray("remote x\0up /bin/sh\n", 20) << "configuration holds a NUL byte";
    QTest::newRow("unterminated-quote") << head + "remote \"10.0.0.1\n" << "line 3: a quote that is not closed";
    QTest::newRow("bad-backslash") << head + "u\\p /bin/sh\n" << "line 3: a backslash before a character other than a blank, quote or backslash";
    QTest::newRow("backslash-at-end") << head + "remote 10.0.0.1\\" << "line 3: a backslash at the end of the text";
    // The error gives the line that opened the block, not the one where the text ran out.
    QTest::newRow("open-inline-block-at-end") << head + "<ca>\nMIIB\n" << "line 3: inline block <ca> is not closed";
    QTest::newRow("open-inline-block-in-connection") << head + "<connection>\nremote x\n<ca>\n</connection>\n"
                                                     << "line 5: inline block <ca> is not closed";
    // The first end tag closes the outer block, so an inner one never ends.
    QTest::newRow("connection-in-connection") << head + "<connection>\nremote 10.0.0.1\n<connection>\nremote x\n</connection>\n</connection>\n"
                                              << "line 5: inline block <connection> is not closed";
}

void TestLaunchPolicy::configUnreadable()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QString got;
    QVERIFY(!helper::checkConfigText(text, &got));
    // The whole message is compared, so a change to its wording or to the line count has to be
    // made in the table too.
    QCOMPARE(got, error);
}

// What OpenVPN prints reading text as its configuration; "--version" after
// it makes OpenVPN stop once the options are read.
static const QString kOpenVpn = QStringLiteral("/usr/sbin/openvpn");
// A macro, because QSKIP returns from the function it stands in; inside a helper function it would
// leave the test itself running.
#define REQUIRE_OPENVPN()                                                                                   \
    if (!QFileInfo(kOpenVpn).isExecutable())                                                                \
    QSKIP("needs OpenVPN 2.6 at /usr/sbin/openvpn (scripts/packages.txt installs it)")

// Writes the text to a temporary file and returns what OpenVPN prints about it. Failures of its
// own come back as text starting with ERROR, which allowedReadByOpenVpn looks for.
static QByteArray readWithOpenVpn(const QByteArray &text)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("c.conf"));
    if (!f.open(QIODevice::WriteOnly))
        return "ERROR: cannot write " + f.fileName().toLocal8Bit();
    f.write(text);
    // Closing flushes the text to disk before OpenVPN opens the file by its path.
    f.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(kOpenVpn, {"--config", f.fileName(), "--version"});
    // Waits without an event loop, which these tests don't have. After a timeout, p is destroyed
    // before dir, so OpenVPN is killed before its file is removed.
    if (!p.waitForFinished(10000))
        return "ERROR: OpenVPN did not finish";
    return p.readAll();
}

// The tricks above are not guesses about OpenVPN: the real OpenVPN 2.6
// reads (or skips) the marked directive in each of these texts.
// Every name and form on the list is one OpenVPN 2.6 reads without an error.
void TestLaunchPolicy::allowedReadByOpenVpn_data()
{
    // configAccepted_data gives these same constants to the checker, so a directive added to them
    // has to pass on both sides.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("provider") << kProviderConfig;
    QTest::newRow("more-directives") << kMoreDirectives;
}

void TestLaunchPolicy::allowedReadByOpenVpn()
{
    QFETCH(QByteArray, text);
    REQUIRE_OPENVPN();
    const QByteArray out = readWithOpenVpn(text);
    QVERIFY2(!out.contains("Options error") && !out.contains("ERROR"), out.constData());
}

// OpenVPN doesn't know the marker's name, so it complains when it reads the marker as a directive
// and says nothing about it inside data or a comment. The rows repeat layouts from the tables
// above, with the marker in place of up or plugin.
void TestLaunchPolicy::readAsOpenVpnReads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("directive");   // OpenVPN reads the marker as a directive
    const QByteArray m = "vorlen-marker";
    QTest::newRow("plain") << "client\n" + m + "\n" << true;
    QTest::newRow("setenv-opt") << "setenv opt " + m + "\n" << true;
    QTest::newRow("double-dash") << "--" + m + "\n" << true;
    QTest::newRow("quoted") << "\"" + m + "\"\n" << true;
    QTest::newRow("byte-order-mark") << "\xEF\xBB\xBF" + m + "\n" << true;
    QTest::newRow("inline-data") << "<ca>\n" + m + "\n</ca>\n" << false;
    QTest::newRow("comment") << "client\n  # " + m + "\n; " + m + "\n" << false;
    QTest::newRow("comment-after-backslash") << "remote 10.0.0.1 \\#" + m + "\n" << false;
    QTest::newRow("backslash-before-line-break") << "setenv opt <ca>\\\n" + m + "\n</ca>\n" << true;
    QTest::newRow("indented-end-tag") << "<ca>\nx\n \t</ca>\n" + m + "\n" << true;
    QTest::newRow("end-tag-prefix") << "<ca>\nx\n</ca>trailing\n" + m + "\n" << true;
    QTest::newRow("after-long-end-tag") << "<ca>\nx\n</ca>" + QByteArray(250, 'y') + m + "\n" << true;
    QTest::newRow("end-tag-in-second-piece") << "<ca>\n" + QByteArray(255, 'A') + "</ca>\n" + m + "\n" << true;
    // The first </ca> is cut after its <, so the block is still open at the marker and no
    // complaint is expected.
    QTest::newRow("tag-split-across-pieces") << "<ca>\n" + QByteArray(254, 'A') + "</ca>\n" + m + "\n</ca>\n" << false;
    QTest::newRow("inside-connection") << "<connection>\nremote 10.0.0.1\n" + m + "\n</connection>\n" << true;
    QTest::newRow("connection-long-line") << "<connection>\nremote 10.0.0.1 1194" + QByteArray(235, ' ') + "ZZ" + m
                                                 + "\n</connection>\n"
                                          << true;
}

void TestLaunchPolicy::readAsOpenVpnReads()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, directive);
    REQUIRE_OPENVPN();
    const QByteArray out = readWithOpenVpn(text);
    // The first text finds the complaint and the second ties it to the marker's name.
    QCOMPARE(out.contains("Unrecognized option or missing or extra parameter(s) in ")
                 && out.contains(": vorlen-marker ("),
             directive);

    QString error;
    // The marker isn't on the checker's list either, so a refusal shows that the checker read it
    // as a directive. It has to do so in exactly the rows where OpenVPN did.
    const bool accepted = helper::checkConfigText(text, &error);
    QVERIFY2(accepted == !directive, qPrintable(error));
}

// The file checks need files owned by someone other than us: root only.
void TestLaunchPolicy::configFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("own-regular") << "own" << true;
    QTest::newRow("relative") << "relative" << false;
    QTest::newRow("symlink") << "symlink" << false;
    QTest::newRow("other-owner") << "other" << false;
    QTest::newRow("directory") << "dir" << false;
    QTest::newRow("fifo") << "fifo" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("forbidden-content") << "content" << false;
}

void TestLaunchPolicy::configFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    // Root also owns the files created here, which is why the owner passed to readCallerConfig
    // below is 0.
    if (::geteuid() != 0)
        QSKIP("needs root to create files owned by another user (runs in CI as root)");
    QTemporaryDir dir;
    const QString own = dir.filePath("own.ovpn");
    QFile f(own);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kGoodConfig);
    f.close();

    QString path = own;
    if (kind == "relative") {
        path = "own.ovpn";
    } else if (kind == "symlink") {
        path = dir.filePath("link.ovpn");
        // The link leads to the acceptable file, so the refusal has to come from the link itself.
        QVERIFY(QFile::link(own, path));
    } else if (kind == "other") {
        // The content stays good; only the owner changes, to a user other than the 0 passed below.
        QCOMPARE(::chown(own.toLocal8Bit().constData(), 65534, 65534), 0);
    } else if (kind == "dir") {
        path = dir.path();
    } else if (kind == "fifo") {
        path = dir.filePath("fifo");
        // Opening a FIFO for reading normally waits for a writer, and none comes here, so the
        // check has to refuse it without hanging.
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    } else if (kind == "missing") {
        path = dir.filePath("missing.ovpn");
    } else if (kind == "content") {
        // The good text stays in front, so only the added line can be the reason: readCallerConfig
        // has to check the text as well as the file.
        QVERIFY(f.open(QIODevice::Append));
        f.write("up /bin/sh\n");
        f.close();
    }
    QByteArray contents;
    QString error;
    QCOMPARE(helper::readCallerConfig(path, 0, &contents, &error), accepted);
    // The bytes handed back must be those of the file, so a caller can use what was checked
    // without opening the path again.
    if (accepted)
        QCOMPARE(contents, kGoodConfig);
    else
        QVERIFY(!error.isEmpty());
}

// Texts put together at random from the pieces OpenVPN's reader cares
// about, around unique unknown names. With FORWARD_COMPATIBLE, OpenVPN
// names every unknown directive it reads and goes on, so the names it
// reports are exactly the directives it saw; the reader must see the same.
void TestLaunchPolicy::readerMatchesOpenVpn()
{
    REQUIRE_OPENVPN();
    // Entries that appear more than once are drawn more often: a line break has 3 chances in 24.
    static const char *const pieces[] = {
        " ", "\t", "\r", "\n", "\n", "\n", "\\", "\\", "\"", "\"", "'", "#", ";", "--", "<ca>", "</ca>",
        " </ca>", "<connection>\nremote 10.0.0.1\n", "</connection>", "setenv opt ", "\xEF\xBB\xBF", "x",
        "<tls-auth>", "</tls-auth>",
    };
    // The fixed seed gives the same texts on each run, so a failure can be repeated. Another entry
    // in pieces or another random call changes the texts.
    QRandomGenerator rng(20261218);
    // Takes names of mk and digits only. A marker glued to other text, such as mk0x, is left out
    // here and by the anchored pattern in the callback, so both lists follow one rule.
    const QRegularExpression reported(QStringLiteral("Unrecognized option or missing or extra parameter\\(s\\) in "
                                                     "[^:]*:\\d+: (mk\\d+) \\(2\\.6"));
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        // Has to come first, so that it is in force before OpenVPN meets an unknown name.
        QByteArray text = "setenv FORWARD_COMPATIBLE 1\n";
        int marker = 0;
        const int n = 4 + int(rng.bounded(20));
        for (int i = 0; i < n; ++i) {
            // 0 to 2 add a new marker, 3 a run of 240 to 259 bytes and 4 to 9 an entry from
            // pieces. The run's length lies around the 255-byte limit, so cuts fall at varying
            // places.
            const quint32 pick = rng.bounded(10);
            if (pick < 3)
                text += "mk" + QByteArray::number(marker++);
            else if (pick == 3)
                text += QByteArray(240 + int(rng.bounded(20)), 'p');
            else
                text += pieces[rng.bounded(int(sizeof pieces / sizeof *pieces))];
        }
        text += "\n";
        const QByteArray out = readWithOpenVpn(text);
        QStringList openvpnSaw;
        for (auto it = reported.globalMatch(QString::fromLatin1(out)); it.hasNext();)
            openvpnSaw << it.next().captured(1);
        // Either text means that OpenVPN gave up part way, so its list of names may be shorter
        // than the reader's.
        const bool openvpnStopped = out.contains("Use --help") || out.contains("fatal error");

        QStringList readerSaw;
        QString error;
        // The callback returns true for each directive, so the reader goes on past unknown names
        // as OpenVPN does in this mode.
        const bool read = helper::readConfigDirectives(
            text,
            [&readerSaw](const helper::ConfigDirective &d, QString *) {
                static const QRegularExpression name(QRegularExpression::anchoredPattern(QStringLiteral("mk\\d+")));
                if (name.match(QString::fromLatin1(d.words.at(0))).hasMatch())
                    readerSaw << QString::fromLatin1(d.words.at(0));
                return true;
            },
            &error);
        // Quotes, backslashes and control bytes are percent-encoded, while blanks and line breaks
        // stay readable, so a failing text can be rebuilt from the message.
        const QByteArray context = "text: " + text.toPercentEncoding(" \n") + "\nOpenVPN: " + out;
        // mid(0, n) keeps as many names as OpenVPN reported. If the reader saw fewer, the lists
        // differ and the check fails as well.
        if (openvpnStopped) {
            // OpenVPN also stops on meaning (a <connection> without remote);
            // up to where it stopped the two agree.
            QVERIFY2(readerSaw.mid(0, openvpnSaw.size()) == openvpnSaw, context.constData());
        } else {
            QVERIFY2(read, (error.toUtf8() + "\n" + context).constData());
            QVERIFY2(readerSaw == openvpnSaw, context.constData());
            // Counts the texts that OpenVPN read to the end, since only there are the two lists
            // compared in full.
            ++compared;
        }
    }
    QVERIFY(compared > 20);   // not only texts OpenVPN stops on
}

QTEST_APPLESS_MAIN(TestLaunchPolicy)
#include "tst_launchpolicy.moc"
