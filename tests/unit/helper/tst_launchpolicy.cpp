#include "launchpolicy.h"
#include "testenv.h"

#include <QtTest>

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
    void configRefused_data();
    void configRefused();
    void configFile_data();
    void configFile();
};

void TestLaunchPolicy::launchLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("config");
    QTest::addColumn<int>("port");
    QTest::newRow("client-line") << "\"/opt/vorlen/openvpn.exe\" --config \"/home/u/cfg/New York-Shared-UDP.ovpn\" --management 127.0.0.1 50123 --management-query-passwords"
                                 << "/home/u/cfg/New York-Shared-UDP.ovpn" << 50123;
    QTest::newRow("windows-program") << "\"C:\\Program Files\\VorlenVPN\\openvpn.exe\" --config \"/c.ovpn\" --management 127.0.0.1 1 --management-query-passwords"
                                     << "/c.ovpn" << 1;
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
    QTest::newRow("script-security") << "\"x\" --config \"/c\" --script-security 2 --management 127.0.0.1 5000" + tail;
    QTest::newRow("config-twice") << "\"x\" --config \"/c\" --config \"/d\" --management 127.0.0.1 5000" + tail;
    QTest::newRow("no-config") << "\"x\" --management 127.0.0.1 5000" + tail;
    QTest::newRow("no-query") << QStringLiteral("\"x\" --config \"/c\" --management 127.0.0.1 5000");
    QTest::newRow("management-wildcard") << "\"x\" --config \"/c\" --management 0.0.0.0 5000" + tail;
    QTest::newRow("port-0") << "\"x\" --config \"/c\" --management 127.0.0.1 0" + tail;
    QTest::newRow("port-65536") << "\"x\" --config \"/c\" --management 127.0.0.1 65536" + tail;
    QTest::newRow("port-text") << "\"x\" --config \"/c\" --management 127.0.0.1 abc" + tail;
    QTest::newRow("unbalanced") << "\"x\" --config \"/c --management 127.0.0.1 5000" + tail;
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

void TestLaunchPolicy::configAccepted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("typical") << kGoodConfig;
    QTest::newRow("crlf") << QByteArray(kGoodConfig).replace("\n", "\r\n");
    QTest::newRow("connection-block") << QByteArray("<connection>\nremote 10.0.0.1 1194 udp\n</connection>\nclient\n");
    QTest::newRow("254-byte-line") << QByteArray("remote ") + QByteArray(247, 'a');
    QTest::newRow("optional-directive") << QByteArray("client\nsetenv opt block-outside-dns\nsetenv opt\n");
    QTest::newRow("legacy-provider") << QByteArray("client\nproviders legacy default\n");
    QTest::newRow("socks-proxy-asks") << QByteArray("socks-proxy 10.0.0.2 1080\nsocks-proxy 10.0.0.2 1080 stdin\n");
}

void TestLaunchPolicy::configAccepted()
{
    QFETCH(QByteArray, text);
    QString error;
    QVERIFY2(helper::checkConfigText(text, &error), qPrintable(error));
}

void TestLaunchPolicy::configRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray head = "client\nremote 10.0.0.1 1194\n";
    for (const char *d : {"plugin /usr/lib/x.so", "up /bin/sh", "down /bin/sh", "route-up /bin/sh",
                          "route-pre-down /bin/sh", "ipchange /bin/sh", "script-security 2",
                          "tls-verify /bin/sh", "auth-user-pass-verify /bin/sh via-env",
                          "client-connect /bin/sh", "learn-address /bin/sh", "log /etc/passwd",
                          "log-append /etc/passwd", "status /etc/passwd", "writepid /etc/passwd",
                          "cd /etc", "chroot /tmp", "config /tmp/other.conf", "management 0.0.0.0 7505",
                          "management-client-user root", "daemon", "iproute /tmp/evil",
                          "auth-user-pass /etc/shadow", "http-proxy 10.0.0.2 8080 /etc/shadow",
                          "genkey secret /etc/passwd", "pkcs11-providers /tmp/evil.so",
                          "socks-proxy 10.0.0.2 1080 /etc/shadow", "providers default /tmp/evil.so",
                          "providers ../../../tmp/evil"})
        QTest::newRow(d) << head + d + "\n";
    QTest::newRow("double-dash") << head + "--up /bin/sh\n";
    QTest::newRow("setenv-opt") << head + "setenv opt plugin /tmp/evil.so\n";
    QTest::newRow("setenv-opt-twice") << head + "setenv opt setenv opt genkey secret /etc/passwd\n";
    QTest::newRow("after-byte-order-mark") << "\xEF\xBB\xBFplugin /tmp/evil.so\n" + head;
    QTest::newRow("quoted-name") << head + "\"up\" /bin/sh\n";
    QTest::newRow("single-quoted-name") << head + "'plugin' /x.so\n";
    QTest::newRow("backslash-name") << head + "u\\p /bin/sh\n";
    QTest::newRow("indented") << head + "   \tup /bin/sh\n";
    QTest::newRow("upper-case") << head + "UP /bin/sh\n";
    QTest::newRow("after-inline-block") << head + "<ca>\nx\n</ca>\nup /bin/sh\n";
    // OpenVPN ends the block at an indented closing tag too.
    QTest::newRow("after-indented-end-tag") << head + "<ca>\nx\n \t</ca>\nplugin /tmp/evil.so\n";
    QTest::newRow("inside-connection") << head + "<connection>\nremote 10.0.0.1\nup /bin/sh\n</connection>\n";
    QTest::newRow("inline-up") << head + "<up>\n/bin/sh\n</up>\n";
    QTest::newRow("inline-plugin") << head + "<plugin>\nx\n</plugin>\n";
    // OpenVPN reads 256-byte pieces: the second piece of this line is "up ...".
    QTest::newRow("long-line") << head + "remote " + QByteArray(248, 'a') + "up /bin/sh\n";
    QTest::newRow("nul") << head + QByteArray("remote x\0up /bin/sh\n", 20);
    QTest::newRow("unterminated-quote") << head + "remote \"10.0.0.1\n";
}

void TestLaunchPolicy::configRefused()
{
    QFETCH(QByteArray, text);
    QString error;
    QVERIFY(!helper::checkConfigText(text, &error));
    QVERIFY(!error.isEmpty());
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
        QVERIFY(QFile::link(own, path));
    } else if (kind == "other") {
        QCOMPARE(::chown(own.toLocal8Bit().constData(), 65534, 65534), 0);
    } else if (kind == "dir") {
        path = dir.path();
    } else if (kind == "fifo") {
        path = dir.filePath("fifo");
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    } else if (kind == "missing") {
        path = dir.filePath("missing.ovpn");
    } else if (kind == "content") {
        QVERIFY(f.open(QIODevice::Append));
        f.write("up /bin/sh\n");
        f.close();
    }
    QByteArray contents;
    QString error;
    QCOMPARE(helper::readCallerConfig(path, 0, &contents, &error), accepted);
    if (accepted)
        QCOMPARE(contents, kGoodConfig);
    else
        QVERIFY(!error.isEmpty());
}

QTEST_APPLESS_MAIN(TestLaunchPolicy)
#include "tst_launchpolicy.moc"
