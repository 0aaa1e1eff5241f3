/*
 * Runs the address lookup and the connection check as real threads and checks what they emit and
 * when they end. The lookup talks to a local site whose answers each test selects, so good,
 * broken, slow and reset replies can be produced at will. The site is started once and shared, so
 * the lookup tests reset it before choosing a mode and count requests as a difference from an
 * earlier reading.
 */
#include "localsite.h"
#include "status/checkinternetconnection.h"
#include "status/getmyip.h"

#include <QSignalSpy>
#include <QtTest>

class TestGetMyIp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void parseAnswer_data();
    void parseAnswer();
    void goodAnswerEndsTheRun();
    void badAnswersRetryUntilGood_data();
    void badAnswersRetryUntilGood();
    void startWhileRunningIsDropped();
    void interruptionEndsARetryingRun();
    void internetCheckEmitsOncePerStart();

private:
    LocalSite site;
};

void TestGetMyIp::initTestCase()
{
    QString why;
    QVERIFY2(site.start(&why), qPrintable(why));
    site.useForServices();
}

// The rows fall into two groups. A JSON object counts as an answer even without a usable "ip" and
// gives an empty text, while a body that is not a complete JSON object gives null.
void TestGetMyIp::parseAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("ip"); // "<null>": not an answer, retry

    QTest::newRow("object with ip") << QByteArray(R"({"ip": "203.0.113.7"})") << "203.0.113.7";
    QTest::newRow("more members") << QByteArray(R"({"city":"x","ip":"198.51.100.1","org":"y"})") << "198.51.100.1";
    QTest::newRow("no ip member") << QByteArray(R"({"address": "203.0.113.7"})") << "";
    QTest::newRow("ip not a string") << QByteArray(R"({"ip": 42})") << "";
    QTest::newRow("array") << QByteArray(R"(["203.0.113.7"])") << "<null>";
    QTest::newRow("plain text") << QByteArray("203.0.113.7") << "<null>";
    QTest::newRow("cut JSON") << QByteArray(R"({"ip": "203.0)") << "<null>";
    QTest::newRow("empty") << QByteArray() << "<null>";
}

void TestGetMyIp::parseAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, ip);
    const QString got = GetMyIp::parseAnswer(body);
    // QString compares null and empty as equal, so null needs its own marker in the table and an
    // explicit isNull() check.
    if (ip == QLatin1String("<null>"))
        QVERIFY(got.isNull());
    else
        QCOMPARE(got, ip);
}

void TestGetMyIp::goodAnswerEndsTheRun()
{
    site.reset();
    site.setContent("json", R"({"ip": "203.0.113.7"})");
    GetMyIp worker;
    QSignalSpy spy(&worker, &GetMyIp::myIpFinished);
    // The spies are attached before the thread starts, so no signal can be missed.
    QSignalSpy done(&worker, &QThread::finished);
    worker.startIfIdle();
    QVERIFY(done.wait(10000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("203.0.113.7"));
}

void TestGetMyIp::badAnswersRetryUntilGood_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("HTML page") << int(LocalSite::Html);
    QTest::newRow("404") << int(LocalSite::NotFound);
    QTest::newRow("cut JSON") << int(LocalSite::Malformed);
    QTest::newRow("reset") << int(LocalSite::Refused);
}

// A bad answer is reported as "unknown" and the same run goes on trying. The test sees the first
// report, repairs the site while the thread pauses, and expects the run to end with the real
// address.
void TestGetMyIp::badAnswersRetryUntilGood()
{
    QFETCH(int, mode);
    site.reset();
    site.setMode("json", LocalSite::Mode(mode));
    const int before = site.requestCount("/json");

    GetMyIp worker;
    QSignalSpy spy(&worker, &GetMyIp::myIpFinished);
    worker.startIfIdle();
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, 10000);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("unknown"));
    // The report alone must not end the run; the thread has to stay alive for its next attempt.
    QVERIFY(worker.isRunning());
    // The retry waits for its pause: when the first report is in, the
    // second request has not gone out (the order, not the length, is
    // checked here).
    if (mode != LocalSite::Refused)
        QCOMPARE(site.requestCount("/json") - before, 1);

    // The next attempt, after the pause, gets the real answer and ends it.
    site.reset();
    QSignalSpy done(&worker, &QThread::finished);
    QVERIFY(done.wait(10000));
    QCOMPARE(spy.last().at(0).toString(), QStringLiteral("127.0.0.1"));
    // Several failed attempts may be reported before the good one, so every report but the last
    // must be "unknown".
    for (int i = 0; i < spy.count() - 1; ++i)
        QCOMPARE(spy.at(i).at(0).toString(), QStringLiteral("unknown"));
    // One request per report (Qt's network layer may itself resend a
    // request whose connection was reset).
    if (mode == LocalSite::Refused)
        QVERIFY(site.requestCount("/json") - before >= spy.count());
    else
        QCOMPARE(site.requestCount("/json") - before, spy.count());
}

void TestGetMyIp::startWhileRunningIsDropped()
{
    site.reset();
    site.setMode("json", LocalSite::Slow);
    // Long enough to keep the first run busy while the other two calls arrive. A queued or second
    // run would show up as an extra request.
    site.setSlowSeconds(0.6);
    const int before = site.requestCount("/json");
    GetMyIp worker;
    QSignalSpy done(&worker, &QThread::finished);
    worker.startIfIdle();
    worker.startIfIdle();
    worker.startIfIdle();
    QVERIFY(done.wait(10000));
    QCOMPARE(site.requestCount("/json") - before, 1);
}

void TestGetMyIp::interruptionEndsARetryingRun()
{
    site.reset();
    site.setMode("json", LocalSite::Slow);
    // The delay is far longer than the 5 s allowed below, so the wait succeeds only if the
    // interruption cuts the pending request short.
    site.setSlowSeconds(30);
    GetMyIp worker;
    QSignalSpy spy(&worker, &GetMyIp::myIpFinished);
    worker.startIfIdle();
    // Waits until the request has reached the site, so the interruption hits a run in progress and
    // not one that has yet to begin.
    QTRY_VERIFY(site.requestCount("/json") > 0);
    worker.requestInterruption();
    QVERIFY(worker.wait(5000));
    QCOMPARE(spy.count(), 0); // an interrupted run reports nothing
    site.reset();
}

// Starts the same object twice, the second time after the first run has finished. The total must
// be 1 and then 2, whichever state the signal reports.
void TestGetMyIp::internetCheckEmitsOncePerStart()
{
    CheckInternetConnection check;
    QSignalSpy spy(&check, &CheckInternetConnection::internetConnectionActive);
    for (int run = 1; run <= 2; ++run) {
        QSignalSpy done(&check, &QThread::finished);
        check.start(QThread::LowPriority);
        QVERIFY(done.wait(5000));
        QCOMPARE(spy.count(), run);
    }
}

QTEST_MAIN(TestGetMyIp)
#include "tst_getmyip.moc"
