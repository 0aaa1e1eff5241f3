/*
 * Sends real requests to a site started once for the whole run and checks the Answer that comes
 * back. Before each data row the site is reset and given its page again, then the test picks how
 * the site should behave and makes one call. The outcome says what kind of result it was, and
 * body, redirect or error is then checked to fit it.
 */
#include "settings/blockingrequest.h"

#include "localsite.h"

#include <QtTest>

// The one blocking request every worker uses, against the local site: the
// redirect policy, the size limit and interruption.
class TestBlockingRequest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void outcomes_data();
    void outcomes();
    void interruptEndsASlowRequest();
    void postSendsTheBody();

private:
    LocalSite site;
};

using Answer = BlockingRequest::Answer;
using Redirects = BlockingRequest::Redirects;

void TestBlockingRequest::initTestCase()
{
    QString why;
    QVERIFY2(site.start(&why), qPrintable(why));
    site.useForServices();
}

void TestBlockingRequest::init()
{
    site.reset();
    // The size limits in the rows are set against these 1000 bytes.
    site.setContent(QStringLiteral("home"), QByteArray(1000, 'x'));
}

void TestBlockingRequest::outcomes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("redirects");
    QTest::addColumn<qint64>("maxBody");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("bodySize");   // -1: not the page (a redirect's own body)

    const int keep = int(Redirects::Keep);
    const int follow = int(Redirects::FollowOneOnTls);
    QTest::newRow("ok") << int(LocalSite::Ok) << keep << qint64(-1) << int(Answer::Received) << 1000;
    QTest::newRow("404") << int(LocalSite::NotFound) << keep << qint64(-1) << int(Answer::Failed) << 0;
    QTest::newRow("refused") << int(LocalSite::Refused) << keep << qint64(-1) << int(Answer::Failed) << 0;
    QTest::newRow("redirect kept") << int(LocalSite::Redirect) << keep << qint64(-1) << int(Answer::Received) << -1;
    QTest::newRow("redirect followed") << int(LocalSite::Redirect) << follow << qint64(-1) << int(Answer::Received)
                                       << 1000;
    // One hop only: the second redirect's answer is what arrives.
    QTest::newRow("second redirect kept") << int(LocalSite::Redirect2) << follow << qint64(-1)
                                          << int(Answer::Received) << -1;
    // The limit is inclusive: 1000 bytes pass a limit of 1000, while a limit of 999 gives TooLarge
    // and no partial body.
    QTest::newRow("at the limit") << int(LocalSite::Ok) << keep << qint64(1000) << int(Answer::Received) << 1000;
    QTest::newRow("over the limit") << int(LocalSite::Ok) << keep << qint64(999) << int(Answer::TooLarge) << 0;
}

void TestBlockingRequest::outcomes()
{
    QFETCH(int, mode);
    QFETCH(int, redirects);
    QFETCH(qint64, maxBody);
    QFETCH(int, outcome);
    QFETCH(int, bodySize);

    site.setMode(QStringLiteral("home"), LocalSite::Mode(mode));
    BlockingRequest::Options options;
    options.redirects = Redirects(redirects);
    options.maxBodyBytes = maxBody;
    const Answer answer = BlockingRequest::get(QUrl(site.url(QStringLiteral("home"))), options);
    QCOMPARE(int(answer.outcome), outcome);
    // For a redirect that was not followed the body is whatever the site sent with it, so the
    // target is checked instead of the size.
    if (bodySize >= 0)
        QCOMPARE(answer.body.size(), bodySize);
    else
        QVERIFY(!answer.redirect.isEmpty());
    if (outcome == int(Answer::Failed))
        QVERIFY(!answer.error.isEmpty());
}

void TestBlockingRequest::interruptEndsASlowRequest()
{
    site.setMode(QStringLiteral("home"), LocalSite::Slow);
    site.setSlowSeconds(20);
    int asked = 0;
    BlockingRequest::Options options;
    // Answers no five times and yes from the sixth call on, so the request must keep asking while
    // it waits for the slow site; asking only once at the start would never end it early.
    options.interrupted = [&] { return ++asked > 5; };
    const Answer answer = BlockingRequest::get(QUrl(site.url(QStringLiteral("home"))), options);
    QCOMPARE(int(answer.outcome), int(Answer::Interrupted));
    QVERIFY(answer.body.isEmpty());
}

void TestBlockingRequest::postSendsTheBody()
{
    const Answer answer = BlockingRequest::post(QUrl(site.url(QStringLiteral("ticket"))), "{\"a\":1}");
    QVERIFY(answer.ok());
    // If no body reached the site, value(0) gives an empty array and the comparison fails cleanly.
    QCOMPARE(site.ticketBodies().value(0), QByteArray("{\"a\":1}"));
}

QTEST_GUILESS_MAIN(TestBlockingRequest)
#include "tst_blockingrequest.moc"
