/*
 * Switches WebRTCProtection and IPv6Protection on and off through data rows and compares the exact
 * netsh commands that FakeSystem collected. Both classes act only when the requested state differs
 * from the current one. WebRTCProtection is told its starting state by the caller and issues
 * nothing when constructed or destroyed. IPv6Protection keeps a record that outlives the object:
 * its destructor takes the rules away, and recover() on a later object removes what was left
 * behind.
 */
#include "support/fakesystem.h"
#include "protection/ipv6protection.h"
#include "protection/webrtcprotection.h"

#include <QtTest>

namespace {
// Local and remote ports need separate rules, because one rule naming both would match only
// packets that fit both conditions. Two directions times two port sides make four rules, in this
// order.
const QStringList kAdd{
    "netsh advfirewall firewall add rule name=\"No-WebRTC\" dir=out action=block protocol=UDP localport=3478,19302",
    "netsh advfirewall firewall add rule name=\"No-WebRTC\" dir=out action=block protocol=UDP remoteport=3478,19302",
    "netsh advfirewall firewall add rule name=\"No-WebRTC\" dir=in action=block protocol=UDP localport=3478,19302",
    "netsh advfirewall firewall add rule name=\"No-WebRTC\" dir=in action=block protocol=UDP remoteport=3478,19302",
};
const QStringList kDelete{
    "netsh advfirewall firewall delete rule name=\"No-WebRTC\" dir=out protocol=UDP localport=3478,19302",
    "netsh advfirewall firewall delete rule name=\"No-WebRTC\" dir=out protocol=UDP remoteport=3478,19302",
    "netsh advfirewall firewall delete rule name=\"No-WebRTC\" dir=in protocol=UDP localport=3478,19302",
    "netsh advfirewall firewall delete rule name=\"No-WebRTC\" dir=in protocol=UDP remoteport=3478,19302",
};
} // namespace

class TestWebRTCProtection : public QObject
{
    Q_OBJECT
private slots:
    void constructionRunsNothing();
    void switching_data();
    void switching();
    void ipv6Protection_data();
    void ipv6Protection();
};

// Starting with the setting on only notes the state and adds no rules. The check stands after the
// inner block so that it covers the destructors too.
void TestWebRTCProtection::constructionRunsNothing()
{
    FakeSystem sys;
    {
        WebRTCProtection on(nullptr, true);
        WebRTCProtection off(nullptr, false);
        QVERIFY(on.isEnabled());
        QVERIFY(!off.isEnabled());
    }
    QVERIFY(sys.commands.isEmpty());
}

void TestWebRTCProtection::switching_data()
{
    QTest::addColumn<bool>("initial");
    QTest::addColumn<QList<bool>>("calls");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("logLines");

    QTest::newRow("on") << false << QList<bool>{true} << true << kAdd
                        << QStringList{"WebRTCProtection enabled : executed = true"};
    QTest::newRow("on twice adds once") << false << QList<bool>{true, true} << true << kAdd
                                        << QStringList{"WebRTCProtection enabled : executed = true"};
    // The object never added these rules itself, but its starting state says they are in place, so
    // switching off must delete them.
    QTest::newRow("off after a start with the setting on") << true << QList<bool>{false} << true << kDelete
                                                           << QStringList{"WebRTCProtection disabled : executed = true"};
    QTest::newRow("off when off") << false << QList<bool>{false} << true << QStringList() << QStringList();
    QTest::newRow("on, off, on") << false << QList<bool>{true, false, true} << true << kAdd + kDelete + kAdd
                                 << QStringList{"WebRTCProtection enabled : executed = true",
                                                "WebRTCProtection disabled : executed = true",
                                                "WebRTCProtection enabled : executed = true"};
    // An unreachable helper does not stop the sequence after the first rule. The state still
    // becomes on, so the second call adds nothing and logs nothing.
    QTest::newRow("helper unreachable: all four tried") << false << QList<bool>{true, true} << false << kAdd
                                                        << QStringList{"WebRTCProtection enabled : executed = false"};
}

void TestWebRTCProtection::switching()
{
    QFETCH(bool, initial);
    QFETCH(QList<bool>, calls);
    QFETCH(bool, reachable);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, logLines);
    FakeSystem sys;
    sys.reachable = reachable;
    // The log lines still say "executed = true" with this code, because they report only whether
    // the helper could be reached.
    sys.exitCode = 1;   // exit codes are not examined
    WebRTCProtection webrtc(nullptr, initial);
    for (const QString &line : logLines)
        QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
    for (bool on : calls)
        webrtc.setEnabled(on);
    QCOMPARE(sys.commands, commands);
    // isEnabled() gives the last requested state, even when the helper was unreachable.
    QCOMPARE(webrtc.isEnabled(), calls.last());
}

void TestWebRTCProtection::ipv6Protection_data()
{
    QTest::addColumn<QList<bool>>("calls");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("recorded");   // after the calls
    const QStringList add{
        "netsh advfirewall firewall add rule name=\"No-IPv6\" dir=out action=block protocol=any remoteip=::/0 interfacetype=lan",
        "netsh advfirewall firewall add rule name=\"No-IPv6\" dir=out action=block protocol=any remoteip=::/0 interfacetype=wireless"};
    const QStringList del{
        "netsh advfirewall firewall delete rule name=\"No-IPv6\" dir=out protocol=any remoteip=::/0 interfacetype=lan",
        "netsh advfirewall firewall delete rule name=\"No-IPv6\" dir=out protocol=any remoteip=::/0 interfacetype=wireless"};
    QTest::newRow("on twice adds once") << QList<bool>{true, true} << true << add << true;
    QTest::newRow("on, off") << QList<bool>{true, false} << true << add + del << false;
    QTest::newRow("off when off") << QList<bool>{false} << true << QStringList() << false;
    // The delete commands were issued but could not run, so the rules may still exist. The record
    // must stay to tell the next start about them.
    QTest::newRow("helper unreachable: the record stays") << QList<bool>{true, false} << false << add + del << true;
}

void TestWebRTCProtection::ipv6Protection()
{
    QFETCH(QList<bool>, calls);
    QFETCH(bool, reachable);
    QFETCH(QStringList, commands);
    QFETCH(bool, recorded);
    IsolatedSettings settings;
    FakeSystem sys;
    sys.reachable = reachable;
    {
        IPv6Protection ipv6(nullptr);
        for (bool on : calls)
            ipv6.setEnabled(on);
        QCOMPARE(sys.commands, commands);
        QCOMPARE(ipv6.isEnabled(), calls.last());
        // isEnabled() is the object's wish, while the static isActive() tells whether rules are on
        // record. They differ in the unreachable row: off, yet still recorded.
        QCOMPARE(IPv6Protection::isActive(), recorded);
        // An object that is still on switches itself off in its destructor, which logs this line.
        // It must be announced before the block ends.
        if (calls.last())
            QTest::ignoreMessage(QtDebugMsg, "IPv6Protection disabled : executed = true");
    }
    // Quit took the rules away; what it could not, the next start does.
    const bool left = IPv6Protection::isActive();
    // Reachable rows end without a record, because either the last call or the destructor removed
    // the rules. Only the unreachable row leaves one.
    QCOMPARE(left, !reachable && recorded);
    sys.reachable = true;
    // Counted after the first object is gone, so that the difference below covers recover() alone:
    // two deletes, lan and wireless, if a record was left, otherwise none.
    const int before = sys.commands.size();
    IPv6Protection next(nullptr);
    next.recover();
    QCOMPARE(sys.commands.size() - before, left ? 2 : 0);
    QVERIFY(!IPv6Protection::isActive());
}

QTEST_GUILESS_MAIN(TestWebRTCProtection)
#include "tst_webrtcprotection.moc"
