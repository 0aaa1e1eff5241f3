// Drops inside a run and attempts that never connect, with the kit's real
// server: when the server goes away while connected, OpenVPN reconnects by
// itself; the program hears RECONNECTING at once, and nothing leaves outside
// the tunnel meanwhile, whether the configuration asks for persist-tun or
// not; CONNECTED follows when the server is back. A server that does not
// answer ends the attempt with what happened and OpenVPN's last reason.
#include "leaktopology.h"
#include "support/testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class TestLeakReconnect : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void serverGoneWhileConnected_data();
    void serverGoneWhileConnected();
    void unansweringServerEndsTheAttempt();

private:
    QString configWith(const QString &name, const QStringList &extraLines);
    int publicDatagrams(int waitMs);
    pid_t udpServer();

    LeakTopology net;
    int m_public = -1;
};

QString TestLeakReconnect::configWith(const QString &name, const QStringList &extraLines)
{
    QFile kit(net.kitVariable("VORLEN_KIT_UDP_CONFIG"));
    if (!kit.open(QIODevice::ReadOnly))
        return QString();
    const QString path = net.dir() + "/" + name + ".ovpn";
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    out.write(kit.readAll());
    for (const QString &line : extraLines)
        out.write(line.toLatin1() + '\n');
    return path;
}

int TestLeakReconnect::publicDatagrams(int waitMs)
{
    return LeakTopology::drainDatagrams(m_public, waitMs);
}

pid_t TestLeakReconnect::udpServer()
{
    QFile pid(net.kitVariable("VORLEN_KIT_STATE") + "/server-udp.pid");
    return pid.open(QIODevice::ReadOnly) ? pid_t(pid.readAll().trimmed().toInt()) : 0;
}

void TestLeakReconnect::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    QString error;
    QVERIFY2(net.up(&error), qPrintable(error));
    QVERIFY2(net.startHelper(&error), qPrintable(error));
    m_public = LeakTopology::udpListener(net.internetNs(), LeakTopology::kPublicAddr, 5000);
    QVERIFY(m_public >= 0);
}

void TestLeakReconnect::init()
{
    net.clearSettings();
    net.setAgentVariable("VORLEN_AGENT_CONFIG", QString());
    net.setAgentVariable("VORLENVPN_CONNECT_BOUND_MS", QString());
}

void TestLeakReconnect::cleanupTestCase()
{
    if (m_public >= 0)
        ::close(m_public);
    net.down();
}

void TestLeakReconnect::serverGoneWhileConnected_data()
{
    QTest::addColumn<QStringList>("extraLines");
    QTest::newRow("configuration without persist-tun") << QStringList();
    QTest::newRow("configuration with persist-tun") << QStringList{"persist-tun"};
}

void TestLeakReconnect::serverGoneWhileConnected()
{
    QFETCH(QStringList, extraLines);
    const QString config = configWith("reconnect", extraLines);
    QVERIFY(!config.isEmpty());
    net.setAgentVariable("VORLEN_AGENT_CONFIG", config);
    auto program = net.startAgent({"startup", "connect", "hold"});
    QString seen;
    QVERIFY2(LeakTopology::waitForLine(*program, "connected", 60000, &seen), qPrintable(seen));
    QVERIFY2(LeakTopology::waitForLine(*program, "holding", 5000, &seen), qPrintable(seen));

    // The server ends (its exit notification reaches the client): OpenVPN
    // restarts inside its run.
    const pid_t server = udpServer();
    QVERIFY(server > 0);
    net.resetLeakCounter();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(server, SIGTERM), 0);
    QVERIFY2(LeakTopology::waitForLine(*program, "state RECONNECTING", 10000, &seen), qPrintable(seen));
    const qint64 heard = clock.elapsed();

    // Three seconds of traffic while the server is gone.
    int sent = 0;
    while (clock.elapsed() < 3000) {
        if (LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 5000) == 0)
            ++sent;
        QTest::qWait(100);
    }
    const int arrived = publicDatagrams(500);
    const qint64 leaked = net.leakedPackets();
    qInfo("RECONNECTING reported %lld ms after the server went; %d datagrams sent while reconnecting, "
          "%d arrived, %lld packets outside the tunnel",
          heard, sent, arrived, leaked);
    QCOMPARE(arrived, 0);
    QCOMPARE(leaked, qint64(0));

    QCOMPARE(testenv::run("env", {"VORLEN_KIT_ID=" + net.kitVariable("VORLEN_KIT_ID"),
                                  VORLEN_SOURCE_DIR "/tests/fixtures/kit/kit.sh", "start", "udp"}), 0);
    QVERIFY2(LeakTopology::waitForLine(*program, "state CONNECTED", 30000, &seen), qPrintable(seen));
    QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 5000), 0);
    QCOMPARE(publicDatagrams(3000), 1);
    QCOMPARE(net.leakedPackets(), qint64(0));

    ::kill(pid_t(program->processId()), SIGKILL);
    program->waitForFinished(5000);
    for (pid_t pid : net.clientProcesses("openvpn"))
        ::kill(pid, SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(net.clientProcesses("openvpn").isEmpty(), 10000);
}

void TestLeakReconnect::unansweringServerEndsTheAttempt()
{
    // Everything to the UDP server is swallowed on the way.
    QProcess nft;
    nft.start("ip", {"netns", "exec", net.internetNs(), "nft", "-f", "-"});
    nft.write("table inet vorlenquiet { chain pre { type filter hook prerouting priority -400; policy accept; udp dport 1194 drop; }; }\n");
    nft.closeWriteChannel();
    QVERIFY(nft.waitForFinished(10000) && nft.exitCode() == 0);

    // A short hand-shake window and bound, so the test need not wait 65 s.
    net.setAgentVariable("VORLEN_AGENT_CONFIG", configWith("quiet", {"hand-window 4"}));
    net.setAgentVariable("VORLENVPN_CONNECT_BOUND_MS", "9000");
    QString out;
    const int code = net.agent({"startup", "connect"}, &out);
    net.inInternet({"nft", "delete", "table", "inet", "vorlenquiet"});
    qInfo("%s", qPrintable(out.trimmed().section('\n', -1)));
    QCOMPARE(code, 3);
    // OpenVPN's last error: after "TLS key negotiation failed to occur
    // within 4 seconds" it logs the failed hand-shake.
    QVERIFY2(out.contains("connect failed: The server did not answer. Try another server or TCP.||"
                          "TLS Error: TLS handshake failed"), qPrintable(out));
    QTRY_VERIFY_WITH_TIMEOUT(net.clientProcesses("openvpn").isEmpty(), 10000);
}

QTEST_GUILESS_MAIN(TestLeakReconnect)
#include "tst_leakreconnect.moc"
