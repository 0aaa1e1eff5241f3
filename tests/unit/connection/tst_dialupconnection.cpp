/*
 * Checks the dial-up connection against the scripted platform, from writing the phone book entry
 * to releasing the link. Each test gets a new script, connection and signal recorder from init(),
 * then dials, reports steps through the stored notifier and compares the recorded calls, logs and
 * signals. Reported steps reach the connection as posted events, so a test has to deliver these
 * before it looks at the signals. Polling of an established link runs on real time, and the tests
 * that depend on it wait for it.
 */
#include "connection/dialupconnection.h"
#include "scripteddialup.h"
#include "settings/codes.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace platform;

namespace {

const char *kUser = "alice";
// The blank and the quote have to reach the platform unchanged, and no log line may contain this
// text.
const char *kPassword = "pa ss\"word";
const char *kKey = "sharedkeyxy";

// The order matters. The SSTP device is the first of type VPN, so an unknown protocol ends up with
// it, and one test removes it by its index 2. The type is spelled in both cases, so finding all
// three takes a comparison that ignores case.
QVector<DialDevice> miniports()
{
    return {
        {QStringLiteral("modem"), QStringLiteral("Standard 56000 bps Modem")},
        {QStringLiteral("PPPoE"), QStringLiteral("WAN Miniport (PPPOE)")},
        {QStringLiteral("vpn"), QStringLiteral("WAN Miniport (SSTP)")},
        {QStringLiteral("VPN"), QStringLiteral("WAN Miniport (L2TP)")},
        {QStringLiteral("vpn"), QStringLiteral("WAN Miniport (PPTP)")},
    };
}

// Every signal of the object, in the order it came.
struct Recorder
{
    // Connected, disconnected and error share one list so that their order relative to each other
    // can be compared; log lines and statistics are kept apart.
    QStringList signalsSeen;
    QStringList logs;
    QList<QPair<qulonglong, qulonglong>> stats;

    // The lambdas are connected without a receiver object, so each runs directly when the signal
    // is emitted and the lists show the true order.
    explicit Recorder(DialUpConnection *c)
    {
        QObject::connect(c, &DialUpConnection::connected, [this] { signalsSeen << "connected"; });
        QObject::connect(c, &DialUpConnection::disconnected, [this] { signalsSeen << "disconnected"; });
        QObject::connect(c, &DialUpConnection::error, [this](const QString &e) { signalsSeen << "error:" + e; });
        QObject::connect(c, &DialUpConnection::log, [this](const QString &l) { logs << l; });
        QObject::connect(c, &DialUpConnection::statisticsChanged,
                         [this](qulonglong d, qulonglong u) { stats << qMakePair(d, u); });
    }
};

// Polling may add any number of status and statistics queries, depending on timing. Without them
// the remaining calls can be compared exactly.
QStringList withoutPolls(const QStringList &calls)
{
    QStringList out;
    for (const QString &c : calls)
        if (!c.startsWith("connectStatus") && !c.startsWith("linkStatistics"))
            out << c;
    return out;
}

} // namespace

class TestDialUpConnection : public QObject
{
    Q_OBJECT

private:
    // Shared with the scripted platform that the connection owns, so answers can be changed in the
    // middle of a test.
    std::shared_ptr<ScriptedDialUpState> ras;
    std::unique_ptr<DialUpConnection> link;
    std::unique_ptr<Recorder> rec;

    // Brings the link up for tests that start from there. It leaves "connected" in the signal
    // list, which is why the lists these tests expect begin with it, and it leaves the calls made
    // while dialling in the record.
    void connectedLink()
    {
        link->dial(PROTO_PPTP, "198.51.100.7", kUser, kPassword, kKey);
        QVERIFY(link->hasLink());
        ras->notify(dialup::StateOpenPort);
        ras->notify(dialup::StateConnected);
        // Delivers the events already posted to this object and returns. It does not run timers,
        // so no poll gets in between.
        QCoreApplication::sendPostedEvents(link.get());
        QCOMPARE(rec->signalsSeen, QStringList{"connected"});
    }

private slots:
    void init()
    {
        ras = std::make_shared<ScriptedDialUpState>();
        ras->devices = miniports();
        // The connection takes ownership of the platform; the recorder comes after it because it
        // connects to its signals.
        link = std::make_unique<DialUpConnection>(std::make_unique<ScriptedDialUp>(ras));
        rec = std::make_unique<Recorder>(link.get());
    }

    void cleanup()
    {
        rec.reset();
        link.reset();
        ras.reset();
    }

    void dialWritesEntry_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<uint>("strategy");
        QTest::addColumn<uint>("options2");
        QTest::addColumn<bool>("usesKey");

        QTest::newRow("pptp") << int(PROTO_PPTP) << "WAN Miniport (PPTP)" << "Do connect to PPTP" << 1u << 0x107u << false;
        // L2TP is the one row that passes the shared key on, and its options2 differs from the
        // others by 0x10 (0x117 against 0x107).
        QTest::newRow("l2tp") << int(PROTO_L2TP) << "WAN Miniport (L2TP)" << "Do connect to L2TP" << 3u << 0x117u << true;
        QTest::newRow("sstp") << int(PROTO_SSTP) << "WAN Miniport (SSTP)" << "Do connect to SSTP" << 5u << 0x107u << false;
        // No device key: the first VPN device, and only the phone number and device.
        QTest::newRow("unknown") << 16 << "WAN Miniport (SSTP)" << QString() << 0u << 0u << false;
    }

    void dialWritesEntry()
    {
        QFETCH(int, protocol);
        QFETCH(QString, device);
        QFETCH(QString, logLine);
        QFETCH(uint, strategy);
        QFETCH(uint, options2);
        QFETCH(bool, usesKey);

        link->dial(protocol, "vpn.example.net", kUser, kPassword, kKey);

        // The empty first argument in these calls is the phone book, which the connection leaves
        // blank.
        QStringList expected{"enumDevices", "setEntryProperties(,VorlenVPN)"};
        if (usesKey)
            expected << "setPreSharedKey(,VorlenVPN)";
        // The zeros say that the password is to be kept and that the handle was cleared before
        // dialling.
        expected << "setEntryDialParams(,0)" << "dial(,0)";
        QCOMPARE(ras->calls, expected);
        QCOMPARE(rec->logs, logLine.isEmpty() ? QStringList() : QStringList{logLine});
        // A dial that was accepted gives no signal yet; the outcome comes through the notifier.
        QVERIFY(rec->signalsSeen.isEmpty());
        QVERIFY(link->hasLink());

        const DialEntry &e = ras->entry;
        QCOMPARE(e.localPhoneNumber, QString("vpn.example.net"));
        QCOMPARE(e.deviceName, device);
        // The device type is compared in lower case because the entry may carry the device's own
        // spelling, "VPN" for L2TP.
        QCOMPARE(e.deviceType.toLower(), QString("vpn"));
        QCOMPARE(e.vpnStrategy, quint32(strategy));
        QCOMPARE(e.options2, quint32(options2));
        // Strategy 0 occurs only in the row with the unknown protocol, so it tells whether the
        // fixed settings below have to be filled in or left at zero.
        const bool known = strategy != 0;
        QCOMPARE(e.options, known ? 0x20011C10u : 0u);
        QCOMPARE(e.framingProtocol, known ? 1u : 0u);
        QCOMPARE(e.type, known ? 2u : 0u);
        QCOMPARE(e.netProtocols, known ? 4u : 0u);
        QCOMPARE(e.encryptionType, known ? 2u : 0u);
        QCOMPARE(e.redialCount, known ? 99u : 0u);
        QCOMPARE(e.redialPause, known ? 60u : 0u);

        // The key is handed to dial() in each row, but for the other protocols it must not reach
        // the platform.
        QCOMPARE(ras->preSharedKey, usesKey ? QString(kKey) : QString());
        // The same values go to the platform twice, once to be stored with the entry and once with
        // the dial itself. The phone number stays empty in both, as the server's address is
        // already in the entry.
        for (const DialParams *p : {&ras->storedParams, &ras->dialParams}) {
            QCOMPARE(p->entryName, QString("VorlenVPN"));
            QCOMPARE(p->userName, QString(kUser));
            QCOMPARE(p->password, QString(kPassword));
            QVERIFY(p->phoneNumber.isEmpty() && p->callbackNumber.isEmpty() && p->domain.isEmpty());
            QCOMPARE(p->subEntry, 0u);
        }
    }

    void failureBeforeLink_data()
    {
        QTest::addColumn<int>("protocol");
        // Names the step that is made to fail; the list of calls in each row ends with that step,
        // so nothing further may be attempted.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QString>("errorText");

        const QString enumCall = "enumDevices", entry = "setEntryProperties(,VorlenVPN)",
                      psk = "setPreSharedKey(,VorlenVPN)", params = "setEntryDialParams(,0)",
                      dial = "dial(,0)";
        // No "Do connect to PPTP" here: that line is logged only after the devices were listed.
        // The code 610 goes to the log, while the error signal carries the text without it.
        QTest::newRow("enum") << int(PROTO_PPTP) << "enum" << QStringList{enumCall}
                              << QStringList{"RasEnumDevices return error code: 610"}
                              << "RasEnumDevices return error code";
        // L2TP and PPTP devices are still present in this case, so a known protocol must not fall
        // back to another VPN device.
        QTest::newRow("no sstp miniport") << int(PROTO_SSTP) << "devices" << QStringList{enumCall}
                                          << QStringList{"Do connect to SSTP", "Unable to find device with VPN PPTP"}
                                          << "Unable to find device with VPN PPTP";
        // A failure here or at the credentials is reported by the signal alone; no line with the
        // code is expected in the log.
        QTest::newRow("entry") << int(PROTO_PPTP) << "entry" << QStringList{enumCall, entry}
                               << QStringList{"Do connect to PPTP"} << "RasSetEntryProperties return error code";
        QTest::newRow("credentials") << int(PROTO_L2TP) << "psk" << QStringList{enumCall, entry, psk}
                                     << QStringList{"Do connect to L2TP"} << "RasSetCredentials return error code";
        QTest::newRow("dial params") << int(PROTO_L2TP) << "params" << QStringList{enumCall, entry, psk, params}
                                     << QStringList{"Do connect to L2TP", "RasSetEntryDialParams return error code: 610"}
                                     << "RasSetEntryDialParams return error code";
        QTest::newRow("dial") << int(PROTO_SSTP) << "dial" << QStringList{enumCall, entry, params, dial}
                              << QStringList{"Do connect to SSTP", "RasDial return error code: 623"}
                              << "RasDial return error code";
    }

    void failureBeforeLink()
    {
        QFETCH(int, protocol);
        QFETCH(QString, failing);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, logs);
        QFETCH(QString, errorText);

        // With handle 0 a failed dial leaves nothing to release, so the calls end with the dial.
        // The case with a handle is tested separately below.
        ras->dialHandle = 0;
        if (failing == "enum")
            ras->enumResult = 610;
        else if (failing == "devices")
            ras->devices.remove(2); // the SSTP miniport
        else if (failing == "entry")
            ras->setEntryResult = 87;
        else if (failing == "psk")
            ras->pskResult = 87;
        else if (failing == "params")
            ras->paramsResult = 610;
        else if (failing == "dial")
            ras->dialResult = 623;

        link->dial(protocol, "vpn.example.net", kUser, kPassword, kKey);
        // Delivers whatever is still posted, so that a second signal for the same failure would
        // show.
        QCoreApplication::sendPostedEvents(link.get());

        QCOMPARE(ras->calls, calls);
        QCOMPARE(rec->logs, logs);
        QCOMPARE(rec->signalsSeen, QStringList{"error:" + errorText});
        QVERIFY(!link->hasLink());
        // Without a link hangUp() returns false, and the comparison above has already shown that
        // no handle was released.
        QVERIFY(!link->hangUp());
    }

    // A failed dial that still handed out a handle: released, so the port
    // is free for the next dial, and not reported as a disconnect.
    void failedDialReleasesHandle()
    {
        ras->dialResult = 623;
        // The fake counts the link as up although the dial fails with 623. After the hang-up two
        // queries answer that it is alive and the third that the handle is invalid, which gives
        // the three queries below.
        ras->queriesUntilReleased = 2;
        link->dial(PROTO_PPTP, "198.51.100.7", kUser, kPassword, kKey);

        QVERIFY(!link->hasLink());
        QCOMPARE(rec->signalsSeen, QStringList{"error:RasDial return error code"});
        QVERIFY(rec->logs.contains("RasDial return error code: 623"));
        // Skips the four calls of a PPTP dial: devices, entry, parameters and dial. No events were
        // delivered before this, so the release is complete when dial() returns.
        QCOMPARE(ras->calls.mid(4), (QStringList{"hangUp(81)", "connectStatus(81)", "connectStatus(81)",
                                                 "connectStatus(81)"}));
    }

    void successfulDial()
    {
        link->dial(PROTO_L2TP, "198.51.100.7", kUser, kPassword, kKey);
        // 0x1005 is 4101 and has no name, so the log shows it as "State 4101".
        for (quint32 s : std::initializer_list<quint32>{dialup::StateOpenPort, dialup::StatePortOpened, dialup::StateConnectDevice,
                          dialup::StateAuthenticate, dialup::StateAuthenticated, quint32(0x1005)})
            ras->notify(s);
        ras->notify(dialup::StateConnected);
        ras->notify(dialup::StateConnected); // a repeated notification
        QVERIFY(rec->signalsSeen.isEmpty()); // only once the events are handled
        QCoreApplication::sendPostedEvents(link.get());
        QCOMPARE(rec->signalsSeen, QStringList{"connected"});

        // The repeated notification is logged a second time, although it gave no second signal.
        const QStringList expected{"Do connect to L2TP", "OpenPort: Ok", "PortOpened: Ok", "ConnectDevice: Ok",
                                   "Authenticate: Ok", "Authenticated: Ok", "State 4101: Ok", "Connected: Ok",
                                   "Connected: Ok"};
        QCOMPARE(rec->logs, expected);
        for (const QString &line : rec->logs)
            QVERIFY(!line.contains(kPassword) && !line.contains(kKey));

        // The poll: received bytes are the download, sent bytes the upload.
        ras->stats.bytesRcved = 0xFFFFFFF0u;
        ras->stats.bytesXmited = 1234;
        // Nothing but the poll can deliver these numbers, so the test waits for it instead of
        // sending events itself.
        QTRY_VERIFY_WITH_TIMEOUT(!rec->stats.isEmpty(), 3000);
        QCOMPARE(rec->stats.first(), qMakePair(qulonglong(0xFFFFFFF0u), qulonglong(1234)));
        QVERIFY(ras->calls.contains("linkStatistics(81,1)"));
        QCOMPARE(rec->signalsSeen, QStringList{"connected"});
    }

    void failingStep_data()
    {
        QTest::addColumn<quint32>("state");
        QTest::addColumn<quint32>("code");
        // True sends the step from a second thread instead of the test's own; the signals expected
        // are the same.
        QTest::addColumn<bool>("fromPlatformThread");
        QTest::addColumn<QString>("stepName");

        QTest::newRow("refused password") << quint32(dialup::StateAuthenticate) << 691u << false << "Authenticate";
        QTest::newRow("no answer") << quint32(dialup::StateConnectDevice) << 650u << false << "ConnectDevice";
        QTest::newRow("platform thread") << quint32(dialup::StateAuthenticate) << 691u << true << "Authenticate";
        // Even the Disconnected step is treated as a failure when it carries a code, and it is
        // reported under its own name.
        QTest::newRow("disconnected with error") << quint32(dialup::StateDisconnected) << 800u << false << "Disconnected";
    }

    void failingStep()
    {
        QFETCH(quint32, state);
        QFETCH(quint32, code);
        QFETCH(bool, fromPlatformThread);
        QFETCH(QString, stepName);

        link->dial(PROTO_PPTP, "198.51.100.7", kUser, kPassword, kKey);
        ras->notify(dialup::StateOpenPort);
        if (fromPlatformThread) {
            std::unique_ptr<QThread> t(QThread::create([&] { ras->notify(state, code); }));
            t->start();
            // The thread has to be finished before events are delivered: only then is the step
            // known to be posted. The wait also keeps the captured variables alive while the
            // thread uses them.
            QVERIFY(t->wait(5000));
        } else {
            ras->notify(state, code);
        }
        QCoreApplication::sendPostedEvents(link.get());

        const QString text = stepName + ": " + ScriptedDialUpState::messageFor(code);
        // The link is reported as gone before the reason is given, so a receiver sees the two in
        // this order.
        QCOMPARE(rec->signalsSeen, (QStringList{"disconnected", "error:" + text}));
        QVERIFY(text.startsWith(stepName + ": "));
        QCOMPARE(rec->logs.last(), text);
        QVERIFY(!link->hasLink());
        // Status queries follow the hang-up while its release is awaited, so the polls are
        // filtered out before looking at the last call.
        QVERIFY(withoutPolls(ras->calls).endsWith("hangUp(81)"));
    }

    void linkTornDown()
    {
        connectedLink();
        // Statistics have to arrive first: they show that polling is running, and it is what must
        // notice the loss below.
        QTRY_VERIFY_WITH_TIMEOUT(!rec->stats.isEmpty(), 3000);

        // No step is reported here. The next status query answers with an invalid handle, and the
        // connection has to conclude from that alone that the link is gone.
        ras->tearDown();
        QTRY_COMPARE_WITH_TIMEOUT(rec->signalsSeen, (QStringList{"connected", "disconnected"}), 3000);
        QVERIFY(!link->hasLink());
        const int statsSeen = rec->stats.size();
        const int callsSeen = ras->calls.size();
        // Gives a timer that was left running time to fire; both counts must stay as they were.
        QTest::qWait(1300);
        QCOMPARE(rec->stats.size(), statsSeen);
        QCOMPARE(ras->calls.size(), callsSeen); // no more polling
        // The platform released the handle on its own, so there is nothing to hang up.
        QVERIFY(!ras->calls.join(' ').contains("hangUp"));
        QVERIFY(!link->hangUp());
        QCOMPARE(rec->signalsSeen.size(), 2);
    }

    void hangUpWaitsForRelease_data()
    {
        QTest::addColumn<int>("queriesUntilReleased");
        // One more than the queries still answered as alive, for the one that finds the handle
        // invalid: 5 gives 6.
        QTest::addColumn<int>("expectedQueries");
        QTest::newRow("released at once") << 0 << 1;
        QTest::newRow("released after a while") << 5 << 6;
    }

    void hangUpWaitsForRelease()
    {
        QFETCH(int, queriesUntilReleased);
        QFETCH(int, expectedQueries);

        connectedLink();
        ras->queriesUntilReleased = queriesUntilReleased;
        // Drops the calls made while dialling, so the comparison starts with the hang-up.
        ras->calls.clear();
        QVERIFY(link->hangUp());

        QStringList expected{"hangUp(81)"};
        for (int i = 0; i < expectedQueries; ++i)
            expected << "connectStatus(81)";
        QCOMPARE(ras->calls, expected);
        // Compared without delivering events: the disconnect has to be signalled before hangUp()
        // returns.
        QCOMPARE(rec->signalsSeen, (QStringList{"connected", "disconnected"}));
        QVERIFY(!link->hasLink());
        // The first call gave the handle up, so a second one returns false and adds no signal.
        QVERIFY(!link->hangUp());
        QCOMPARE(rec->signalsSeen.size(), 2);
    }

    // A platform that never reports the link released must not hang the GUI.
    void hangUpWaitIsBounded()
    {
        connectedLink();
        // Has to be set before hangUp(), which waits for the release. With -1 the status stays
        // alive for good, so this limit of 50 ms is what ends the wait.
        link->setHangUpTimeout(50);
        ras->queriesUntilReleased = -1;
        QVERIFY(link->hangUp());
        // Running out of time does not change the outcome: the link is given up and reported as
        // disconnected all the same.
        QCOMPARE(rec->signalsSeen, (QStringList{"connected", "disconnected"}));
        QVERIFY(!link->hasLink());
    }

    // Steps of an attempt that was hung up (the user cancelled) arrive late.
    void staleNotificationsIgnored()
    {
        link->dial(PROTO_PPTP, "198.51.100.7", kUser, kPassword, kKey);
        // Both steps are only posted at this point. They are handled after the hang-up, when they
        // belong to an attempt that is over, so neither "connected" nor an error may follow.
        ras->notify(dialup::StateConnected);
        ras->notify(dialup::StateAuthenticate, 691);
        QVERIFY(link->hangUp());
        QCoreApplication::sendPostedEvents(link.get());
        QCOMPARE(rec->signalsSeen, QStringList{"disconnected"});

        // After the object is gone the callback has nothing to reach.
        const DialUp::DialFunc notifier = ras->notifier;
        rec.reset();
        link.reset();
        // None of the arguments names the connection, so the callback has to find it by itself and
        // must return quietly when there is none left.
        notifier(0, dialup::StateConnected, 0);
        notifier(0, dialup::StateAuthenticate, 691);
    }
};

// Provides the application object that posted events and the poll's timer need.
QTEST_GUILESS_MAIN(TestDialUpConnection)
#include "tst_dialupconnection.moc"
