/*
 * Tests a ping wrapper that hands one IPv4 address to a ping engine and reports success,
 * milliseconds and address by signal. Most tests script the network through a FakeIcmpScript: they
 * set a behaviour per address, build an engine on a channel factory for that script, start
 * wrappers and let the event loop deliver pingFinished. The engine sends from its own dispatcher
 * thread, so the tests wait for the script's send count before they act on a pending echo. Engines
 * are declared before their wrappers, so the wrappers are destroyed first. The last two tests send
 * real echoes, over loopback and inside a network namespace.
 */
#include "platform/icmpecho.h"
#include "servers/pingengine.h"
#include "servers/pingwrapper.h"
#include "support/fakeicmpchannel.h"
#include "support/testnetns.h"

#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <utility>

namespace {

// Takes the count from the Linux status file of this process: for "Threads:", a tab and "3",
// mid(8) cuts off the eight characters of the label, trimmed() the tab, and 3 is returned. The
// result is -1 when the file cannot be opened or holds no such line.
int threadCount()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // readAll() reads until nothing more comes, which matters because files under /proc report a
    // size of 0.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

// Collects the debug lines written while it lives (they are not printed).
class DebugLines
{
public:
    // The message handler is global to the process, so two of these objects must be nested: the
    // one made last has to go first, or the wrong handler is put back.
    DebugLines() { m_previous = qInstallMessageHandler(&DebugLines::handle); }
    ~DebugLines() { qInstallMessageHandler(m_previous); }
    QStringList take()
    {
        // The handler runs in whichever thread logs, the engine's dispatcher included, so the list
        // is read and emptied under the lock.
        QMutexLocker lock(&mutex());
        return std::exchange(lines(), {});
    }

private:
    // The list and its mutex are static because qInstallMessageHandler() takes a plain function
    // pointer, which cannot carry an object.
    static QMutex &mutex() { static QMutex m; return m; }
    static QStringList &lines() { static QStringList l; return l; }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        // Warnings and other types are neither kept nor passed on to the previous handler.
        if (type != QtDebugMsg)
            return;
        QMutexLocker lock(&mutex());
        lines().append(text);
    }
    QtMessageHandler m_previous;
};

} // namespace

// Qt Test runs the slots in the order declared here and calls a slot ending in _data first, to
// fill the table for its namesake. The class has no members, so the tests share nothing through
// it.
class TestPingWrapper : public QObject
{
    Q_OBJECT
private slots:
    void result_data();
    void result();
    void startWhilePendingSendsNothing();
    void destroyedWhilePendingReportsNothing();
    void noChannelFailsEveryPing();
    void sameAddressTwiceGetsTwoAnswers();
    void engineGoesWithEchoesInFlight();
    void manyWrappersShareOneThread();
    void realEchoToLoopback();
    void realEchoesInNamespace_data();
    void realEchoesInNamespace();
};

// A row gives the address, what the script does with its echo and after how many ms, then the
// expected signal, number of sends and debug line. Every failure is expected to report 0 ms, so
// only the ok flag tells it from an answer that really took 0 ms.
void TestPingWrapper::result_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("replyMs");
    QTest::addColumn<bool>("expectedOk");
    QTest::addColumn<int>("expectedMs");
    QTest::addColumn<int>("expectedSends");
    QTest::addColumn<QString>("expectedLog");   // empty: no debug line expected

    QTest::newRow("answer") << "10.1.0.1" << int(FakeIcmpScript::Reply) << 37 << true << 37 << 1 << "";
    QTest::newRow("answer in 0 ms is a measurement") << "10.1.0.2" << int(FakeIcmpScript::Reply) << 0 << true << 0 << 1 << "";
    // The 5 ms set for this answer must not leak into the result: a failed answer reports 0 ms
    // like any other failure.
    QTest::newRow("failed answer") << "10.1.0.3" << int(FakeIcmpScript::Fail) << 5 << false << 0 << 1
                                   << "ping wrapper error: 11003";
    QTest::newRow("cannot send (no route)") << "10.1.0.4" << int(FakeIcmpScript::SendError) << 0 << false << 0 << 1
                                            << "ping wrapper error: Network is unreachable (101)";
    QTest::newRow("no answer: times out") << "10.1.0.5" << int(FakeIcmpScript::Silent) << 0 << false << 0 << 1
                                          << "ping wrapper error: timed out";
    // In this row and those below the script would answer, so 0 sends shows that the text was
    // turned down before anything reached the channel. The caller still gets a failed ping, but no
    // debug line is written.
    QTest::newRow("empty address") << "" << int(FakeIcmpScript::Reply) << 1 << false << 0 << 0 << "";
    QTest::newRow("host name, not an address") << "nl1.example" << int(FakeIcmpScript::Reply) << 1 << false << 0 << 0 << "";
    QTest::newRow("octet over 255") << "10.1.0.256" << int(FakeIcmpScript::Reply) << 1 << false << 0 << 0 << "";
    // The text is a well-formed address, but its value, all 32 bits set, is also what inet_addr()
    // returns for an error. It is therefore expected to be refused like the malformed ones.
    QTest::newRow("broadcast reads as INADDR_NONE") << "255.255.255.255" << int(FakeIcmpScript::Reply) << 1 << false << 0 << 0 << "";
}

void TestPingWrapper::result()
{
    QFETCH(QString, host);
    QFETCH(int, behaviour);
    QFETCH(int, replyMs);
    QFETCH(bool, expectedOk);
    QFETCH(int, expectedMs);
    QFETCH(int, expectedSends);
    QFETCH(QString, expectedLog);
    // Declared before the engine, so the handler is in place before the dispatcher can log and is
    // removed only after the engine has gone.
    DebugLines log;

    auto script = std::make_shared<FakeIcmpScript>();
    script->set(host, FakeIcmpScript::Kind(behaviour), replyMs);
    PingEngine engine(fakeChannelFactory(script), 200);
    PingWrapper w(host, &engine);
    QSignalSpy spy(&w, &PingWrapper::pingFinished);

    w.start(QThread::LowPriority);
    // The ping must count as running as soon as start() returns, even for an address that will be
    // refused. The wait below succeeds only for a signal emitted after it begins, so a refusal
    // reported from inside start() would fail the test.
    QVERIFY(w.isRunning());
    QVERIFY(spy.wait(3000));
    QTest::qWait(50);   // a second signal would show up here
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), expectedOk);
    QCOMPARE(spy.at(0).at(1).toInt(), expectedMs);
    QCOMPARE(spy.at(0).at(2).toString(), host);
    QVERIFY(!w.isRunning());
    QCOMPARE(script->sendCount(host), expectedSends);
    // The whole list is compared, so a surplus line fails the row just as a missing one does.
    QCOMPARE(log.take(), expectedLog.isEmpty() ? QStringList() : QStringList{expectedLog});
}

void TestPingWrapper::startWhilePendingSendsNothing()
{
    auto script = std::make_shared<FakeIcmpScript>();
    // Hold keeps the answer back until release(), which leaves the ping pending while start() is
    // called again. The signal then carries the scripted 12 ms, not the longer time that really
    // passed.
    script->set(QStringLiteral("10.2.0.1"), FakeIcmpScript::Hold, 12);
    PingEngine engine(fakeChannelFactory(script));
    PingWrapper w(QStringLiteral("10.2.0.1"), &engine);
    QSignalSpy spy(&w, &PingWrapper::pingFinished);

    w.start();
    // The send happens in the dispatcher thread, so it has to be waited for; the repeated starts
    // are meant to meet an echo already on its way.
    QTRY_COMPARE(script->sendCount(QStringLiteral("10.2.0.1")), 1);
    w.start();
    w.start();
    QTest::qWait(50);
    QCOMPARE(script->sendCount(QStringLiteral("10.2.0.1")), 1);
    QVERIFY(w.isRunning());

    script->release();
    QVERIFY(spy.wait(3000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toInt(), 12);

    // Once the answer is in, the next start sends again.
    w.start();
    // No second release() is needed: the script is expected to answer later sends to a held
    // address as well.
    QVERIFY(spy.wait(3000));
    QCOMPARE(script->sendCount(QStringLiteral("10.2.0.1")), 2);
}

// Covers the two moments at which a wrapper can go too early: while its echo is unanswered, and
// when the result is already waiting in the event queue.
void TestPingWrapper::destroyedWhilePendingReportsNothing()
{
    auto script = std::make_shared<FakeIcmpScript>();
    script->set(QStringLiteral("10.3.0.1"), FakeIcmpScript::Hold, 3);
    PingEngine engine(fakeChannelFactory(script));
    int received = 0;
    {
        PingWrapper w(QStringLiteral("10.3.0.1"), &engine);
        connect(&w, &PingWrapper::pingFinished, this, [&] { ++received; });
        w.start();
        QTRY_COMPARE(script->sendCount(QStringLiteral("10.3.0.1")), 1);
    }
    // Compared once, without waiting: the wrapper's destructor must have withdrawn its request by
    // the time it returns.
    QCOMPARE(engine.pendingCount(), 0);
    script->release();
    QTest::qWait(100);
    QCOMPARE(received, 0);

    // A result already posted when the wrapper goes is dropped with it.
    {
        // No behaviour is set for this address, and the loop below relies on the script answering
        // it anyway. The loop sleeps instead of using a QTRY macro, because those process events
        // and would deliver the signal before the wrapper is deleted.
        auto *w = new PingWrapper(QStringLiteral("10.3.0.2"), &engine);
        connect(w, &PingWrapper::pingFinished, this, [&] { ++received; });
        w->start();
        // Answered and posted, not delivered: no event processing here.
        for (int i = 0; i < 3000 && engine.pendingCount() != 0; ++i)
            QThread::msleep(1);
        // Nothing is pending in the engine any more, so the result sits in this thread's event
        // queue. Qt discards the events posted to an object when that object is destroyed.
        QCOMPARE(engine.pendingCount(), 0);
        delete w;
    }
    QTest::qWait(50);
    QCOMPARE(received, 0);
}

void TestPingWrapper::noChannelFailsEveryPing()
{
    auto script = std::make_shared<FakeIcmpScript>();
    script->openFails = true;
    DebugLines log;
    PingEngine engine(fakeChannelFactory(script));
    PingWrapper a(QStringLiteral("10.4.0.1"), &engine);
    PingWrapper b(QStringLiteral("10.4.0.2"), &engine);
    QSignalSpy spyA(&a, &PingWrapper::pingFinished);
    QSignalSpy spyB(&b, &PingWrapper::pingFinished);
    a.start();
    b.start();
    // The sum alone would also be 2 if one wrapper reported twice; the at(0) calls below need one
    // signal from each.
    QTRY_COMPARE(spyA.count() + spyB.count(), 2);
    QCOMPARE(spyA.at(0).at(0).toBool(), false);
    QCOMPARE(spyB.at(0).at(0).toBool(), false);
    QCOMPARE(script->totalSends(), 0);
    // Like a failed IcmpCreateFile: the pings fail without a debug line.
    QCOMPARE(log.take(), QStringList());

    // The next pass tries the channel again.
    {
        // The script is shared with the dispatcher thread, so the flag is changed under its mutex.
        std::lock_guard<std::mutex> l(script->mutex);
        script->openFails = false;
    }
    // A new dispatcher run has to begin for the channel to be opened again, so the failed run must
    // be over before the next start().
    QTRY_VERIFY(!engine.dispatcherRunning());
    a.start();
    QVERIFY(spyA.wait(3000));
    // Entry 0 is the failure from the first pass, entry 1 the answer from this one.
    QCOMPARE(spyA.at(1).at(0).toBool(), true);
}

// Answers must be matched to requests and not to addresses: with two wrappers on one address, both
// echoes are sent and each wrapper hears of its own.
void TestPingWrapper::sameAddressTwiceGetsTwoAnswers()
{
    auto script = std::make_shared<FakeIcmpScript>();
    script->set(QStringLiteral("10.6.0.1"), FakeIcmpScript::Reply, 9);
    PingEngine engine(fakeChannelFactory(script));
    PingWrapper a(QStringLiteral("10.6.0.1"), &engine);
    PingWrapper b(QStringLiteral("10.6.0.1"), &engine);
    QSignalSpy spyA(&a, &PingWrapper::pingFinished);
    QSignalSpy spyB(&b, &PingWrapper::pingFinished);
    a.start();
    b.start();
    QTRY_COMPARE(spyA.count(), 1);
    QTRY_COMPARE(spyB.count(), 1);
    QCOMPARE(script->sendCount(QStringLiteral("10.6.0.1")), 2);
    QCOMPARE(spyB.at(0).at(1).toInt(), 9);
}

void TestPingWrapper::engineGoesWithEchoesInFlight()
{
    auto script = std::make_shared<FakeIcmpScript>();
    // Atomic because the callbacks may run in the dispatcher thread, and declared outside the
    // block because they hold a reference to it and must not outlive it.
    std::atomic<int> calls{0};
    {
        PingEngine engine(fakeChannelFactory(script));
        for (int i = 1; i <= 50; ++i) {
            script->set(QStringLiteral("10.7.0.%1").arg(i), FakeIcmpScript::Hold);
            engine.submit(QStringLiteral("10.7.0.%1").arg(i), [&](bool, int, const QString &) { ++calls; });
        }
        // All 50 echoes must be out, with none answered, before the block ends and destroys the
        // engine.
        QTRY_COMPARE(script->totalSends(), 50);
    }
    // The dispatcher was stopped and joined; nothing is reported afterwards.
    script->release();
    QTest::qWait(20);
    QCOMPARE(calls.load(), 0);
}

void TestPingWrapper::manyWrappersShareOneThread()
{
    const int n = 5000;
    auto script = std::make_shared<FakeIcmpScript>();
    for (int i = 0; i < n; ++i)
        script->set(QStringLiteral("10.5.%1.%2").arg(i / 250).arg(i % 250 + 1), FakeIcmpScript::Hold, i % 100);
    PingEngine engine(fakeChannelFactory(script));
    std::vector<std::unique_ptr<PingWrapper>> wrappers;
    int finished = 0;
    int wrongTime = 0;
    for (int i = 0; i < n; ++i) {
        wrappers.push_back(std::make_unique<PingWrapper>(QStringLiteral("10.5.%1.%2").arg(i / 250).arg(i % 250 + 1), &engine));
        // With this object as context the lambda runs in the test's own thread, so plain ints are
        // enough for the counters.
        connect(wrappers.back().get(), &PingWrapper::pingFinished, this, [&, i](bool ok, int ms) {
            ++finished;
            if (!ok || ms != i % 100)
                ++wrongTime;
        });
    }
    // Taken when the engine and all wrappers exist but nothing is started, so the difference shows
    // what the pending echoes cost in threads.
    const int before = threadCount();
    for (auto &w : wrappers)
        w->start(QThread::LowPriority);
    QTRY_COMPARE(script->totalSends(), n);
    const int during = threadCount();
    script->release();
    QTRY_COMPARE_WITH_TIMEOUT(finished, n, 10000);
    QCOMPARE(wrongTime, 0);
    // One extra thread is allowed for the dispatcher, however many echoes are pending.
    QVERIFY2(during - before <= 1, qPrintable(QStringLiteral("%1 threads before, %2 with %3 echoes pending")
                                                  .arg(before).arg(during).arg(n)));
}

void TestPingWrapper::realEchoToLoopback()
{
    // Opening a channel may need rights the test user lacks; the attempt tells this and supplies
    // the reason for skipping.
    QString why;
    if (!platform::openIcmpEchoChannel(&why))
        QSKIP(qPrintable(why));
    PingWrapper w(QStringLiteral("127.0.0.1"));
    QSignalSpy spy(&w, &PingWrapper::pingFinished);
    w.start();
    QVERIFY(spy.wait(3000));
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QVERIFY(spy.at(0).at(1).toInt() >= 0 && spy.at(0).at(1).toInt() < 2000);
    QCOMPARE(spy.at(0).at(2).toString(), QStringLiteral("127.0.0.1"));
}

// The range names the groups that may open ICMP datagram sockets on Linux. The first row admits
// all of them; in the second the start lies above the end, so the range is empty and only a raw
// socket is left.
void TestPingWrapper::realEchoesInNamespace_data()
{
    QTest::addColumn<QString>("pingGroupRange");
    QTest::newRow("datagram socket") << "0 2147483647";
    QTest::newRow("raw socket") << "1 0";
}

void TestPingWrapper::realEchoesInNamespace()
{
    VORLEN_REQUIRE_NETNS();
    QFETCH(QString, pingGroupRange);
    TestNetns ns(QStringLiteral("ping"));
    QVERIFY(ns.ok());
    QVERIFY(ns.setPingGroupRange(pingGroupRange));
    QVERIFY(ns.addSilentPeer());
    const QString name = ns.name();
    // The dispatcher opens its socket inside the namespace.
    PingEngine engine([name](QString *error) -> std::unique_ptr<platform::IcmpEchoChannel> {
        // A Linux socket stays in the namespace it was created in, so the thread has to be inside
        // only while the channel is opened.
        InNetns in(name);
        if (!in.ok()) {
            *error = QStringLiteral("cannot enter ") + name;
            return nullptr;
        }
        return platform::openIcmpEchoChannel(error);
    });

    // Two loopback addresses that answer, one without a route, and a peer that never replies; the
    // checks at the end go by this order.
    const QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("127.3.2.1"), QStringLiteral("10.255.0.1"),
                            QString::fromLatin1(TestNetns::SILENT_PEER)};
    std::vector<std::unique_ptr<PingWrapper>> wrappers;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const QString &h : hosts) {
        wrappers.push_back(std::make_unique<PingWrapper>(h, &engine));
        spies.push_back(std::make_unique<QSignalSpy>(wrappers.back().get(), &PingWrapper::pingFinished));
    }
    // ignoreMessage() also fails the test when the message does not come, so these two lines
    // assert that both failures are logged.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^ping wrapper error: .*unreachable")));
    QTest::ignoreMessage(QtDebugMsg, "ping wrapper error: timed out");
    for (auto &w : wrappers)
        w->start();
    for (auto &s : spies)
        QTRY_COMPARE_WITH_TIMEOUT(s->count(), 1, 4000);

    QCOMPARE(spies[0]->at(0).at(0).toBool(), true);
    QCOMPARE(spies[1]->at(0).at(0).toBool(), true);
    QVERIFY(spies[0]->at(0).at(1).toInt() < 2000);
    QCOMPARE(spies[2]->at(0).at(0).toBool(), false);   // no route
    QCOMPARE(spies[2]->at(0).at(1).toInt(), 0);
    QCOMPARE(spies[3]->at(0).at(0).toBool(), false);   // no answer within the time-out
    QCOMPARE(spies[3]->at(0).at(1).toInt(), 0);
}

// The guiless main creates a QCoreApplication, whose event loop the signal spies and queued
// results depend on.
QTEST_GUILESS_MAIN(TestPingWrapper)
#include "tst_pingwrapper.moc"
