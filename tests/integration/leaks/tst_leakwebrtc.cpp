// WebRTC protection against real nftables rules in the client namespace:
// UDP to and from the STUN ports is dropped both ways while other UDP
// passes; switching off removes exactly the four rules; the helper puts the
// rules back when a reboot emptied the kernel's tables.
#include "leaktopology.h"
#include "support/testenv.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Receiver
{
    int fd = -1;
    ~Receiver() { if (fd >= 0) ::close(fd); }
    bool open(const QString &ns, const char *addr, quint16 port)
    {
        fd = LeakTopology::socketIn(ns, SOCK_DGRAM);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, addr, &a.sin_addr);
        return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    // Datagrams waiting now, within waitMs for the first.
    int drain(int waitMs) { return LeakTopology::drainDatagrams(fd, waitMs); }
};

} // namespace

class TestLeakWebRTC : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rulesDropStunBothWaysAndNothingElse();
    void offRemovesExactlyTheFourRules();
    void rulesComeBackAfterAReboot();

private:
    QStringList ruleComments();
    // Which of the probe datagrams arrived, as "name" for each that did.
    QStringList probe();

    LeakTopology net;
};

QStringList TestLeakWebRTC::ruleComments()
{
    QString out;
    if (net.inClient({"nft", "-j", "list", "table", "inet", "vorlenvpn"}, &out) != 0)
        return {"<no table>"};
    QStringList comments;
    for (const QJsonValue &v : QJsonDocument::fromJson(out.toUtf8()).object().value("nftables").toArray()) {
        const QJsonObject rule = v.toObject().value("rule").toObject();
        if (!rule.isEmpty())
            comments << rule.value("chain").toString() + ":" + rule.value("comment").toString();
    }
    return comments;
}

QStringList TestLeakWebRTC::probe()
{
    const QString client = net.clientNs(), inet = net.internetNs();
    Receiver pub3478, pub19302, pub5000, cli3478, cli19302, cli5000;
    if (!pub3478.open(inet, LeakTopology::kPublicAddr, 3478) || !pub19302.open(inet, LeakTopology::kPublicAddr, 19302)
        || !pub5000.open(inet, LeakTopology::kPublicAddr, 5000) || !cli3478.open(client, LeakTopology::kClientAddr, 3478)
        || !cli19302.open(client, LeakTopology::kClientAddr, 19302) || !cli5000.open(client, LeakTopology::kClientAddr, 5000))
        return {"<receivers failed>"};
    // Blocked candidates first; the plain datagram last on the same path
    // shows the earlier ones had their chance to arrive.
    LeakTopology::sendUdp(client, LeakTopology::kPublicAddr, 3478);
    LeakTopology::sendUdp(client, LeakTopology::kPublicAddr, 19302);
    LeakTopology::sendUdp(client, LeakTopology::kPublicAddr, 5000, 3478);
    LeakTopology::sendUdp(client, LeakTopology::kPublicAddr, 5000, 19302);
    LeakTopology::sendUdp(inet, LeakTopology::kClientAddr, 3478);
    LeakTopology::sendUdp(inet, LeakTopology::kClientAddr, 19302);
    LeakTopology::sendUdp(inet, LeakTopology::kClientAddr, 5000, 3478);
    LeakTopology::sendUdp(inet, LeakTopology::kClientAddr, 5000, 19302);
    QStringList arrived;
    const int plainOut = (LeakTopology::sendUdp(client, LeakTopology::kPublicAddr, 5000), pub5000.drain(2000));
    const int plainIn = (LeakTopology::sendUdp(inet, LeakTopology::kClientAddr, 5000), cli5000.drain(2000));
    if (pub3478.drain(0)) arrived << "out to 3478";
    if (pub19302.drain(0)) arrived << "out to 19302";
    if (plainOut > 1) arrived << QString("out from stun ports x%1").arg(plainOut - 1);
    if (plainOut >= 1) arrived << "out plain";
    if (cli3478.drain(0)) arrived << "in to 3478";
    if (cli19302.drain(0)) arrived << "in to 19302";
    if (plainIn > 1) arrived << QString("in from stun ports x%1").arg(plainIn - 1);
    if (plainIn >= 1) arrived << "in plain";
    return arrived;
}

void TestLeakWebRTC::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    QString error;
    QVERIFY2(net.up(&error), qPrintable(error));
    QVERIFY2(net.startHelper(&error), qPrintable(error));
}

void TestLeakWebRTC::cleanupTestCase()
{
    net.down();
}

void TestLeakWebRTC::rulesDropStunBothWaysAndNothingElse()
{
    const QStringList open{"out to 3478", "out to 19302", "out from stun ports x2", "out plain",
                           "in to 3478", "in to 19302", "in from stun ports x2", "in plain"};
    QCOMPARE(probe(), open);   // the probe does see STUN traffic when nothing blocks it

    QCOMPARE(net.agent({"webrtc-on", "webrtc-on"}), 0);
    QCOMPARE(ruleComments(), (QStringList{"input:No-WebRTC", "input:No-WebRTC", "output:No-WebRTC", "output:No-WebRTC"}));
    QCOMPARE(probe(), (QStringList{"out plain", "in plain"}));

    QCOMPARE(net.agent({"webrtc-was-on", "webrtc-off"}), 0);
    QCOMPARE(probe(), open);
}

void TestLeakWebRTC::offRemovesExactlyTheFourRules()
{
    QCOMPARE(net.agent({"webrtc-on"}), 0);
    // Something else in the helper's table, and a rule of the same name on
    // other ports: neither is one of the four.
    QCOMPARE(net.inClient({"nft", "add", "rule", "inet", "vorlenvpn", "output", "udp", "dport", "9999", "drop",
                           "comment", "\"Other\""}), 0);
    QCOMPARE(net.inClient({"nft", "add", "rule", "inet", "vorlenvpn", "input", "udp", "dport", "3478", "drop",
                           "comment", "\"No-WebRTC\""}), 0);
    QCOMPARE(net.agent({"webrtc-was-on", "webrtc-off"}), 0);
    QCOMPARE(ruleComments(), (QStringList{"input:No-WebRTC", "output:Other"}));
    net.inClient({"nft", "flush", "table", "inet", "vorlenvpn"});
}

void TestLeakWebRTC::rulesComeBackAfterAReboot()
{
    QCOMPARE(net.agent({"webrtc-on"}), 0);
    net.killHelper();
    // A reboot empties the kernel's tables; the setting still says on.
    QCOMPARE(net.inClient({"nft", "delete", "table", "inet", "vorlenvpn"}), 0);
    QString error;
    QVERIFY2(net.startHelper(&error), qPrintable(error));
    QCOMPARE(ruleComments(), (QStringList{"input:No-WebRTC", "input:No-WebRTC", "output:No-WebRTC", "output:No-WebRTC"}));
    QCOMPARE(probe(), (QStringList{"out plain", "in plain"}));

    // Switched off, nothing comes back at the next start.
    QCOMPARE(net.agent({"webrtc-was-on", "webrtc-off"}), 0);
    net.killHelper();
    QCOMPARE(net.inClient({"nft", "delete", "table", "inet", "vorlenvpn"}), 0);
    QVERIFY2(net.startHelper(&error), qPrintable(error));
    QCOMPARE(ruleComments(), QStringList());
}

QTEST_GUILESS_MAIN(TestLeakWebRTC)
#include "tst_leakwebrtc.moc"
