/*
 * Tests the ICMP echo channel and its helpers, from payload bytes and address parsing up to real
 * pings. Requests go out through send under a token chosen by the test, collectFor gathers the
 * replies, and the token ties each reply to its request. The host test pings loopback once, while
 * the namespace test runs two channels side by side under a controlled ping group range, which
 * decides the socket kind expected.
 */
#include "platform/icmpecho.h"
#include "support/testnetns.h"

#include <QElapsedTimer>
#include <QtTest>
#include <arpa/inet.h>

// QTest stores column values as QVariant, so Kind must be a known metatype before addColumn and
// QFETCH use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(platform::IcmpEchoChannel::Kind)

namespace {

quint32 addr(const char *text)
{
    // inet_addr yields network byte order, the form send is given throughout these tests.
    return ::inet_addr(text);
}

// Waits for the answers to the given tokens (or the echo time-out).
QVector<platform::IcmpEchoReply> collectFor(platform::IcmpEchoChannel &c, int wanted, int withinMs)
{
    QVector<platform::IcmpEchoReply> out;
    QElapsedTimer t;
    t.start();
    // Counts replies, not particular tokens. On time-out the list is shorter than wanted, so
    // callers must check its size. The clock is read only between collect calls.
    while (out.size() < wanted && t.elapsed() < withinMs)
        c.collect(20, &out);
    return out;
}

} // namespace

class TestIcmpEcho : public QObject
{
    Q_OBJECT
private slots:
    void payload();
    void parseIPv4_data();
    void parseIPv4();
    void loopbackOnHost();
    void channelInNamespace_data();
    void channelInNamespace();
};

void TestIcmpEcho::payload()
{
    const QByteArray p = platform::icmpEchoPayload();
    QCOMPARE(p.size(), 32);
    // The explicit length keeps the terminating NUL: 11 letters and blanks plus one zero byte make
    // 12, and the 20 zeros checked next complete the 32.
    QCOMPARE(QByteArray(p.constData(), 12), QByteArray("Data Buffer\0", 12));
    QCOMPARE(p.mid(12), QByteArray(20, '\0'));
}

void TestIcmpEcho::parseIPv4_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("dotted") << "185.12.3.4" << true << "185.12.3.4";
    QTest::newRow("loopback") << "127.0.0.1" << true << "127.0.0.1";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("host name") << "de1.vorlen" << false << "";
    QTest::newRow("octet over 255") << "10.0.0.300" << false << "";
    // A well-formed address, but its value equals the error result of inet_addr, so it is expected
    // to be refused.
    QTest::newRow("all ones is INADDR_NONE") << "255.255.255.255" << false << "";
    QTest::newRow("IPv6") << "::1" << false << "";
}

void TestIcmpEcho::parseIPv4()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, canonical);
    quint32 a = 0;
    QCOMPARE(platform::parseIPv4(text, &a), ok);
    if (ok) {
        in_addr in{a};
        QCOMPARE(QString::fromLatin1(::inet_ntoa(in)), canonical);
    }
}

void TestIcmpEcho::loopbackOnHost()
{
    QString why;
    auto c = platform::openIcmpEchoChannel(&why);
    if (!c)
        QSKIP(qPrintable(why));
    QString error;
    QVERIFY2(c->send(addr("127.0.0.1"), 7, &error), qPrintable(error));
    const auto replies = collectFor(*c, 1, platform::ICMP_ECHO_TIMEOUT_MS);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.at(0).token, quint64(7));
    QVERIFY(replies.at(0).ok);
    QVERIFY(replies.at(0).roundTripMs >= 0 && replies.at(0).roundTripMs < platform::ICMP_ECHO_TIMEOUT_MS);
}

void TestIcmpEcho::channelInNamespace_data()
{
    QTest::addColumn<QString>("pingGroupRange");
    QTest::addColumn<platform::IcmpEchoChannel::Kind>("kind");
    QTest::newRow("group admitted: datagram socket") << "0 2147483647" << platform::IcmpEchoChannel::Kind::Datagram;
    // A lower bound above the upper one makes the range empty, so the kernel grants no group a
    // datagram ping socket.
    QTest::newRow("no group admitted: raw socket") << "1 0" << platform::IcmpEchoChannel::Kind::Raw;
}

void TestIcmpEcho::channelInNamespace()
{
    VORLEN_REQUIRE_NETNS();
    QFETCH(QString, pingGroupRange);
    QFETCH(platform::IcmpEchoChannel::Kind, kind);

    TestNetns ns(QStringLiteral("icmp"));
    QVERIFY(ns.ok());
    QVERIFY(ns.setPingGroupRange(pingGroupRange));
    QVERIFY(ns.addSilentPeer());

    std::unique_ptr<platform::IcmpEchoChannel> a, b;
    {
        // A socket stays in the network namespace it was created in, so both channels must be
        // opened inside this scope; the sends further down run after it has ended.
        InNetns in(ns.name());
        QVERIFY(in.ok());
        QString why;
        a = platform::openIcmpEchoChannel(&why);
        b = platform::openIcmpEchoChannel(&why);
        QVERIFY2(a && b, qPrintable(why));
    }
    QCOMPARE(a->kind(), kind);

    // No route: the request cannot leave, which is a failed echo at once.
    QString error;
    QVERIFY(!a->send(addr("10.255.0.1"), 1, &error));
    QVERIFY2(error.contains(QLatin1String("unreachable"), Qt::CaseInsensitive), qPrintable(error));

    // Two channels pinging the same address each get their own answers only.
    QVERIFY2(a->send(addr("127.0.0.1"), 10, &error), qPrintable(error));
    QVERIFY2(a->send(addr("127.0.0.1"), 11, &error), qPrintable(error));
    QVERIFY2(b->send(addr("127.0.0.1"), 20, &error), qPrintable(error));
    // A forgotten request is not reported even though it is answered.
    QVERIFY2(a->send(addr("127.0.0.1"), 12, &error), qPrintable(error));
    a->forget(12);
    // Routed but never answered.
    QVERIFY2(a->send(addr(TestNetns::SILENT_PEER), 13, &error), qPrintable(error));

    // Tokens 10 and 11 make up the two replies. Token 12 was forgotten and 13 has no answer, so
    // neither may take a place in the list.
    auto fromA = collectFor(*a, 2, platform::ICMP_ECHO_TIMEOUT_MS);
    auto fromB = collectFor(*b, 1, platform::ICMP_ECHO_TIMEOUT_MS);
    a->collect(100, &fromA);   // anything late or duplicated would land here
    b->collect(0, &fromB);
    QSet<quint64> tokensA, tokensB;
    for (const auto &r : fromA) {
        QVERIFY(r.ok);
        tokensA.insert(r.token);
    }
    for (const auto &r : fromB)
        tokensB.insert(r.token);
    // The size is checked besides the set because a set hides duplicates: replies 10, 11, 11 would
    // still give {10, 11}.
    QCOMPARE(fromA.size(), 2);
    QCOMPARE(tokensA, (QSet<quint64>{10, 11}));
    QCOMPARE(fromB.size(), 1);
    QCOMPARE(tokensB, QSet<quint64>{20});
}

QTEST_GUILESS_MAIN(TestIcmpEcho)
#include "tst_icmpecho.moc"
