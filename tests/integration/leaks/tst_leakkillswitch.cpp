// The kill switch with a real tunnel: connected through the kit's OpenVPN
// server, the OpenVPN process is killed (a drop nobody asked for); once the
// program has cut the internet, nothing from the client reaches the internet
// side outside the tunnel, and restore() lets traffic flow again.
#include "leaktopology.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class TestLeakKillSwitch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dropCutsEverythingOutsideTheTunnel();

private:
    int publicDatagrams(int waitMs);
    QList<pid_t> openvpnInClient();

    LeakTopology net;
    int m_public = -1;
};

int TestLeakKillSwitch::publicDatagrams(int waitMs)
{
    return LeakTopology::drainDatagrams(m_public, waitMs);
}

QList<pid_t> TestLeakKillSwitch::openvpnInClient()
{
    QString out;
    QList<pid_t> pids;
    testenv::run("ip", {"netns", "pids", net.clientNs()}, &out);
    for (const QString &pid : out.split('\n', Qt::SkipEmptyParts)) {
        QFile comm("/proc/" + pid.trimmed() + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "openvpn")
            pids << pid_t(pid.trimmed().toInt());
    }
    return pids;
}

void TestLeakKillSwitch::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    QString error;
    QVERIFY2(net.up(&error), qPrintable(error));
    QVERIFY2(net.startHelper(&error), qPrintable(error));
    m_public = LeakTopology::udpListener(net.internetNs(), LeakTopology::kPublicAddr, 5000);
    QVERIFY(m_public >= 0);
}

void TestLeakKillSwitch::cleanupTestCase()
{
    if (m_public >= 0)
        ::close(m_public);
    net.down();
}

void TestLeakKillSwitch::dropCutsEverythingOutsideTheTunnel()
{
    // The main window's connect flow with the "killSwitch" setting on: the
    // gateways first, then the tunnel; on the drop, activate().
    auto program = net.startAgent({"startup", "save-gateways", "connect", "await-drop", "activate", "hold"});
    QString seen;
    QVERIFY2(LeakTopology::waitForLine(*program, "connected", 60000, &seen), qPrintable(seen));

    // Through the tunnel the datagram reaches the public host, and the
    // counter of traffic outside the tunnel sees none of it.
    net.resetLeakCounter();
    QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 5000), 0);
    QCOMPARE(publicDatagrams(3000), 1);
    QCOMPARE(net.leakedPackets(), qint64(0));

    const QList<pid_t> openvpn = openvpnInClient();
    QCOMPARE(openvpn.size(), 1);
    QCOMPARE(::kill(openvpn.first(), SIGKILL), 0);
    QVERIFY2(LeakTopology::waitForLine(*program, "holding", 30000, &seen), qPrintable(seen));
    QVERIFY(seen.contains("dropped"));

    net.resetLeakCounter();
    for (quint16 port : {quint16(5000), quint16(53), quint16(443), quint16(1194)})
        QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, port), ENETUNREACH);
    QCOMPARE(LeakTopology::connectTcp(net.clientNs(), LeakTopology::kPublicAddr, 443), ENETUNREACH);
    QCOMPARE(publicDatagrams(1000), 0);
    QCOMPARE(net.leakedPackets(), qint64(0));

    // The restore-internet dialog's "restore".
    QString state;
    QCOMPARE(net.agent({"restore", "state"}, &state), 0);
    QVERIFY2(state.contains("killSwitchActive=0\nsavedGateway=\n"), qPrintable(state));
    QCOMPARE(LeakTopology::sendUdp(net.clientNs(), LeakTopology::kPublicAddr, 5000), 0);
    QCOMPARE(publicDatagrams(3000), 1);
    QTRY_VERIFY(net.leakedPackets() >= 1);   // plain traffic again, outside any tunnel

    ::kill(pid_t(program->processId()), SIGKILL);
    program->waitForFinished(5000);
}

QTEST_GUILESS_MAIN(TestLeakKillSwitch)
#include "tst_leakkillswitch.moc"
