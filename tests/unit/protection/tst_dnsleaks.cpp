/*
 * Tests how DnsLeaks blanks the DNS servers of wired and wireless adapters and later puts them
 * back. FakeSystem supplies the adapters and logs commands, notifications and flushes, while the
 * oldDnsLeak setting holds the original lists by adapter and carries the on state from one object
 * to the next. Switching on records first and then writes zeros; switching off writes the recorded
 * lists back and drops the entries. Several tests replace executeCommand after building the
 * FakeSystem, to watch or fail single writes.
 */
#include "support/fakesystem.h"
#include "protection/dnsleaks.h"

#include <QtTest>

namespace {

// Builds the exact line the tests expect, compared as a whole string, so spacing and quoting
// count. An empty list gives /d "" and still yields a command.
QString regAdd(const QString &adapter, const QString &dns)
{
    return QStringLiteral("REG ADD HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\")
        + adapter + QStringLiteral(" /v NameServer /t REG_SZ /d \"") + dns + QStringLiteral("\" /f");
}

// Two null addresses in one comma-separated value, the list written to an adapter while protection
// is on.
const QString kZero = QStringLiteral("0.0.0.0,0.0.0.0");

// One wired adapter with two servers, a wireless one with one, the tunnel's
// TAP adapter and adapters of other types.
void typicalComputer(FakeSystem &sys)
{
    sys.addAdapter("{LOOP}", platform::ADAPTER_TYPE_LOOPBACK, "Loopback", {"127.0.0.53"});
    sys.addAdapter("{WIRED}", platform::ADAPTER_TYPE_ETHERNET, "Intel(R) Ethernet", {"192.168.1.1", "192.168.1.2"});
    // Has the same type as {WIRED}, so the type alone cannot keep the tunnel's own adapter from
    // being changed.
    sys.addAdapter("{TAP}", platform::ADAPTER_TYPE_ETHERNET, "TAP-Windows Adapter V9", {"10.8.0.1"});
    sys.addAdapter("{WIFI}", platform::ADAPTER_TYPE_IEEE80211, "Wireless", {"10.0.0.1"});
    sys.addAdapter("{PPP}", platform::ADAPTER_TYPE_PPP, "WAN Miniport", {"10.1.1.1"});
    sys.addAdapter("{TUN}", platform::ADAPTER_TYPE_TUNNEL, "Teredo", {"10.2.2.2"});
}

} // namespace

class TestDnsLeaks : public QObject
{
    Q_OBJECT
private slots:
    void onRecordsAndBlocksWiredAndWireless();
    void offWritesRecordedListsBack();
    void switchingToTheCurrentStateDoesNothing_data();
    void switchingToTheCurrentStateDoesNothing();
    void emptyServerListRoundTrips();
    void noAdaptersStillCountsAsOn();
    void adapterListFailureChangesNothing();
    void adapterQueryFailureSkipsTheAdapter();
    void eachAdapterIsRecordedBeforeItIsChanged();
    void sharedResolverConfigurationIsRecordedOnce();
    void nextStartAfterCrashRestores();
    void unreachableHelperKeepsWhatWasNotWrittenBack();
    void failedWriteBackStillClears_data();
    void failedWriteBackStillClears();
    void destructorSwitchesOff();
};

void TestDnsLeaks::onRecordsAndBlocksWiredAndWireless()
{
    IsolatedSettings store;
    FakeSystem sys;
    typicalComputer(sys);
    {
        DnsLeaks dns;
        dns.setEnabled(true);
        QVERIFY(DnsLeaks::isActive());
        const QVariantMap old = QSettings().value("oldDnsLeak").toMap();
        QCOMPARE(old.size(), 2);
        QCOMPARE(old.value("{WIRED}").toString(), QString("192.168.1.1,192.168.1.2"));
        QCOMPARE(old.value("{WIFI}").toString(), QString("10.0.0.1"));
        // Switching on follows the order in which the adapters were added, whereas switching off
        // follows the sorted keys of the map.
        QCOMPARE(sys.commands, (QStringList{regAdd("{WIRED}", kZero), regAdd("{WIFI}", kZero)}));
        QCOMPARE(sys.notified, (QStringList{"{WIRED}", "{WIFI}"}));
        QCOMPARE(sys.flushes, 1);
        // Without the recorded lists the destructor has nothing to write back, which the count of
        // 2 after this scope confirms. Other tests remove the key at their end for the same
        // reason.
        QSettings().remove("oldDnsLeak");
    }
    QCOMPARE(sys.commands.size(), 2);
}

void TestDnsLeaks::offWritesRecordedListsBack()
{
    IsolatedSettings store;
    FakeSystem sys;
    typicalComputer(sys);
    DnsLeaks dns;
    dns.setEnabled(true);
    // Drops what switching on logged, so the checks below see the write-back alone.
    sys.commands.clear();
    sys.flushes = 0;
    dns.setEnabled(false);
    QVERIFY(!DnsLeaks::isActive());
    // Key order of the recorded map.
    QCOMPARE(sys.commands, (QStringList{regAdd("{WIFI}", "10.0.0.1"), regAdd("{WIRED}", "192.168.1.1,192.168.1.2")}));
    QCOMPARE(sys.flushes, 1);
}

void TestDnsLeaks::switchingToTheCurrentStateDoesNothing_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("on twice") << true;
    QTest::newRow("off when off") << false;
}

void TestDnsLeaks::switchingToTheCurrentStateDoesNothing()
{
    QFETCH(bool, on);
    IsolatedSettings store;
    FakeSystem sys;
    typicalComputer(sys);
    DnsLeaks dns;
    if (on)
        dns.setEnabled(true);
    const QVariant before = QSettings().value("oldDnsLeak");
    sys.commands.clear();
    sys.flushes = 0;
    // Were the adapters read again, these zeros would replace the real servers in the record and
    // the originals would be lost.
    sys.dns["{WIRED}"] = QStringList{kZero};   // what a second look would now see
    dns.setEnabled(on);
    QVERIFY(sys.commands.isEmpty());
    QCOMPARE(sys.flushes, 0);
    QCOMPARE(QSettings().value("oldDnsLeak"), before);
    QSettings().remove("oldDnsLeak");
}

void TestDnsLeaks::emptyServerListRoundTrips()
{
    IsolatedSettings store;
    FakeSystem sys;
    sys.addAdapter("{WIRED}", platform::ADAPTER_TYPE_ETHERNET, "Ethernet", {});
    DnsLeaks dns;
    dns.setEnabled(true);
    QCOMPARE(QSettings().value("oldDnsLeak").toMap().value("{WIRED}"), QVariant(QString()));
    dns.setEnabled(false);
    // The adapter had no servers of its own, so it must get an empty value back instead of keeping
    // the zeros.
    QCOMPARE(sys.commands.last(), regAdd("{WIRED}", QString()));
}

void TestDnsLeaks::noAdaptersStillCountsAsOn()
{
    IsolatedSettings store;
    FakeSystem sys;
    sys.addAdapter("lo", platform::ADAPTER_TYPE_LOOPBACK, "Loopback", {"127.0.0.53"});
    DnsLeaks dns;
    dns.setEnabled(true);
    QVERIFY(DnsLeaks::isActive());
    // An empty map still counts as on: the state does not depend on having an adapter to restore.
    QCOMPARE(QSettings().value("oldDnsLeak").toMap(), QVariantMap());
    dns.setEnabled(false);
    QVERIFY(!DnsLeaks::isActive());
    QVERIFY(sys.commands.isEmpty());
    // One flush for switching on and one for switching off, even though no adapter was written.
    QCOMPARE(sys.flushes, 2);
}

void TestDnsLeaks::adapterListFailureChangesNothing()
{
    IsolatedSettings store;
    FakeSystem sys;
    typicalComputer(sys);
    sys.adaptersOk = false;
    DnsLeaks dns;
    dns.setEnabled(true);
    QVERIFY(DnsLeaks::isActive());
    QVERIFY(sys.commands.isEmpty());
    // A failed listing differs from an empty one: protection counts as on in both cases, but here
    // the cache is not flushed.
    QCOMPARE(sys.flushes, 0);
    QSettings().remove("oldDnsLeak");
}

void TestDnsLeaks::adapterQueryFailureSkipsTheAdapter()
{
    IsolatedSettings store;
    FakeSystem sys;
    typicalComputer(sys);
    // With no entry the DNS query for this adapter fails. Its servers are unknown and could not be
    // restored, so it must be neither recorded nor changed.
    sys.dns.remove("{WIRED}");
    DnsLeaks dns;
    dns.setEnabled(true);
    QCOMPARE(QSettings().value("oldDnsLeak").toMap().keys(), QStringList{"{WIFI}"});
    QCOMPARE(sys.commands, QStringList{regAdd("{WIFI}", kZero)});
    QSettings().remove("oldDnsLeak");
}

void TestDnsLeaks::eachAdapterIsRecordedBeforeItIsChanged()
{
    IsolatedSettings store;
    FakeSystem sys;
    typicalComputer(sys);
    QStringList recordedAtChange;
    // Runs in place of the fake's own command handler and reads the settings at the moment of each
    // write.
    protection::systemAccess().executeCommand = [&](const QString &line, int &code) {
        // What a crash at this moment would leave for the next start.
        const QVariantMap stored = QSettings().value("oldDnsLeak").toMap();
        recordedAtChange << QStringList(stored.keys()).join('+');
        Q_UNUSED(line);
        code = 0;
        return true;
    };
    DnsLeaks dns;
    dns.setEnabled(true);
    // Both keys are present at the first write already, so the whole record is stored before any
    // adapter changes. Recording one by one would give {WIRED} alone at first.
    QCOMPARE(recordedAtChange, (QStringList{"{WIFI}+{WIRED}", "{WIFI}+{WIRED}"}));
    QSettings().remove("oldDnsLeak");
}

// Linux without systemd-resolved: one resolv.conf serves every link, so a
// change through one adapter shows on all of them.
void TestDnsLeaks::sharedResolverConfigurationIsRecordedOnce()
{
    IsolatedSettings store;
    FakeSystem sys;
    sys.addAdapter("eth0", platform::ADAPTER_TYPE_ETHERNET, "e1000 eth0", {"192.168.1.1"});
    sys.addAdapter("eth1", platform::ADAPTER_TYPE_ETHERNET, "e1000 eth1", {"192.168.1.1"});
    protection::systemAccess().executeCommand = [&](const QString &line, int &code) {
        sys.commands << line;
        // Takes the text between the first two double quotes, which is the server list of the REG
        // ADD line.
        const QString list = line.section('"', 1, 1);
        for (auto it = sys.dns.begin(); it != sys.dns.end(); ++it)
            *it = list.isEmpty() ? QStringList() : list.split(',');
        code = 0;
        return true;
    };
    DnsLeaks dns;
    dns.setEnabled(true);
    // Both lists must be read before the first write. Otherwise eth0's zeros would be recorded for
    // eth1, and as eth1 is written back last, they would end up on both links.
    QCOMPARE(QSettings().value("oldDnsLeak").toMap(), (QVariantMap{{"eth0", "192.168.1.1"}, {"eth1", "192.168.1.1"}}));
    dns.setEnabled(false);
    QCOMPARE(sys.dns.value("eth0"), QStringList{"192.168.1.1"});
}

void TestDnsLeaks::nextStartAfterCrashRestores()
{
    IsolatedSettings store;
    FakeSystem sys;
    // Stands for the record left by a run that never switched off; {B} had no servers of its own.
    QSettings().setValue("oldDnsLeak", QVariantMap{{"{A}", "192.168.1.1,192.168.1.2"}, {"{B}", ""}});
    DnsLeaks dns;   // what the main window's construction does
    if (DnsLeaks::isActive())
        dns.setEnabled(false);
    QCOMPARE(sys.commands, (QStringList{regAdd("{A}", "192.168.1.1,192.168.1.2"), regAdd("{B}", "")}));
    QCOMPARE(sys.notified, (QStringList{"{A}", "{B}"}));
    QVERIFY(!QSettings().contains("oldDnsLeak"));
}

void TestDnsLeaks::unreachableHelperKeepsWhatWasNotWrittenBack()
{
    IsolatedSettings store;
    FakeSystem sys;
    const QVariantMap old{{"{A}", "192.168.1.1"}, {"{B}", "10.0.0.1"}};
    QSettings().setValue("oldDnsLeak", old);
    int calls = 0;
    protection::systemAccess().executeCommand = [&](const QString &, int &code) {
        // Returns without setting code, so the caller's own initial value stays. The refused line
        // in failedWriteBackStillClears also returns false but sets code to 0, and there the entry
        // is dropped.
        if (++calls == 2)
            return false;   // the second write does not reach the service
        code = 0;
        return true;
    };
    DnsLeaks dns;
    dns.setEnabled(false);
    // {A} was written back and leaves the record; {B} stays for the next attempt.
    QCOMPARE(QSettings().value("oldDnsLeak").toMap(), (QVariantMap{{"{B}", "10.0.0.1"}}));
    // The third call succeeds, so {B} is restored and the record is gone.
    dns.setEnabled(false);
    QVERIFY(!DnsLeaks::isActive());
}

void TestDnsLeaks::failedWriteBackStillClears_data()
{
    QTest::addColumn<bool>("executed");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("ran, failed (an adapter that is gone)") << true << 1;
    // A line the service answers but will not run is refused again at every
    // later try: kept, it would hold the protection on for good.
    QTest::newRow("answered, not run") << false << 0;
}

void TestDnsLeaks::failedWriteBackStillClears()
{
    QFETCH(bool, executed);
    QFETCH(int, exitCode);
    IsolatedSettings store;
    FakeSystem sys;
    QStringList commands;
    protection::systemAccess().executeCommand = [&](const QString &line, int &code) {
        commands << line;
        code = exitCode;
        return executed;
    };
    QSettings().setValue("oldDnsLeak", QVariantMap{{"{GONE}", "192.168.1.1"}});
    DnsLeaks dns;
    dns.setEnabled(false);
    // One attempt per adapter: a write that was answered is not repeated, whatever its outcome.
    QCOMPARE(commands.size(), 1);
    QVERIFY(!DnsLeaks::isActive());
}

void TestDnsLeaks::destructorSwitchesOff()
{
    IsolatedSettings store;
    FakeSystem sys;
    typicalComputer(sys);
    {
        DnsLeaks dns;
        dns.setEnabled(true);
    }
    QVERIFY(!DnsLeaks::isActive());
    // Two writes of zeros and two write-backs. {WIFI} sorts before {WIRED}, so the wired list
    // comes last.
    QCOMPARE(sys.commands.size(), 4);
    QCOMPARE(sys.commands.last(), regAdd("{WIRED}", "192.168.1.1,192.168.1.2"));
}

QTEST_GUILESS_MAIN(TestDnsLeaks)
#include "tst_dnsleaks.moc"
