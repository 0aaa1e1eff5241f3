/*
 * Tests the local web site over real HTTP: a case sets a mode or content on a LocalSite, fetches
 * its URLs through exchange() and checks status, body or Location. One site is started before the
 * first test and shared; since modes set on it would carry over, init() resets it before every
 * test function and data row. The last test starts a second site of its own, so that stopping it
 * leaves the shared one alone.
 */
#include "localsite.h"
#include "settings/serviceendpoints.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

Q_DECLARE_METATYPE(LocalSite::Mode)

namespace {

struct Answer
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray location;
};

// Runs a local event loop until the one request has finished, so the tests read as straight code.
// A non-null post makes it a POST, even with an empty body; null makes it a GET. Without an HTTP
// answer the status attribute is invalid and toInt() gives 0, which the modes table uses for "no
// answer".
Answer exchange(const QString &url, const QByteArray *post = nullptr)
{
    QNetworkAccessManager manager;
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    const QNetworkRequest request = ServiceEndpoints::request(QUrl(url));
    QNetworkReply *reply = post ? manager.post(request, *post) : manager.get(request);
    loop.exec();
    Answer a;
    a.error = reply->error();
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.location = reply->rawHeader("Location");
    delete reply;
    return a;
}

} // namespace

// The site other tests rely on behaves as its README says.
class TestLocalSite : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { m_site.reset(); }
    void modes_data();
    void modes();
    void answers();
    void tickets();
    void stopLeavesNothing();

private:
    LocalSite m_site;
};

// When this fails, QtTest skips the remaining tests, and the message is the reason start() gave.
void TestLocalSite::initTestCase()
{
    QString why;
    QVERIFY2(m_site.start(&why), qPrintable(why));
    m_site.useForServices();
}

void TestLocalSite::modes_data()
{
    QTest::addColumn<LocalSite::Mode>("mode");
    QTest::addColumn<int>("status");      // 0: no answer
    QTest::addColumn<QByteArray>("start"); // how the body begins, or the Location's end
    QTest::newRow("ok") << LocalSite::Ok << 200 << QByteArray("[\n {");
    // An empty start matches any body, so this row rests on status 0 and a network error.
    QTest::newRow("refused") << LocalSite::Refused << 0 << QByteArray();
    QTest::newRow("html") << LocalSite::Html << 200 << QByteArray("<!DOCTYPE html>");
    QTest::newRow("notfound") << LocalSite::NotFound << 404 << QByteArray();
    QTest::newRow("redirect") << LocalSite::Redirect << 302 << QByteArray("/__hop/serverlist/0");
    QTest::newRow("redirect2") << LocalSite::Redirect2 << 302 << QByteArray("/__hop/serverlist/1");
    QTest::newRow("malformed") << LocalSite::Malformed << 200 << QByteArray("[{\"hostname\": \"Orion\", \"name\": ");
    QTest::newRow("slow") << LocalSite::Slow << 200 << QByteArray("[\n {");
}

void TestLocalSite::modes()
{
    QFETCH(LocalSite::Mode, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, start);
    m_site.setSlowSeconds(0.3);
    m_site.setMode("serverlist", mode);
    const Answer a = exchange(m_site.url("serverlist"));
    QCOMPARE(a.status, status);
    if (status == 0)
        QVERIFY(a.error != QNetworkReply::NoError);
    // The 302 is seen here only while the request does not follow redirects by itself, so the hops
    // are walked by hand.
    if (status == 302) {
        QVERIFY(a.location.endsWith(start));
        // Following the hops ends at the answer.
        Answer next = exchange(QString::fromUtf8(a.location));
        // Redirect2 takes two hops: the first Location ends in /1 and leads to another redirect.
        // With Redirect the first Location, ending in /0, already gives the list.
        if (mode == LocalSite::Redirect2)
            next = exchange(QString::fromUtf8(next.location));
        QCOMPARE(next.status, 200);
        QVERIFY(next.body.startsWith("[\n {"));
    } else {
        QVERIFY2(a.body.startsWith(start), a.body.constData());
    }
    // Other endpoints keep their own mode.
    QCOMPARE(exchange(m_site.url("fallback")).status, 200);
}

void TestLocalSite::answers()
{
    m_site.setContent("version", "<doc/>");
    QCOMPARE(exchange(m_site.url("version")).body, QByteArray("<doc/>"));
    QCOMPARE(exchange(m_site.url("json")).body, QByteArray(R"({"ip": "127.0.0.1"})"));
    const Answer package = exchange(m_site.url("package"));
    QCOMPARE(package.status, 200);
    QVERIFY(package.body.startsWith("\x1f\x8b"));
    QVERIFY(exchange(m_site.url("installer")).body.startsWith("MZ"));
    QCOMPARE(exchange(m_site.baseUrl() + "/nothing/here").status, 404);
    // A mode set for "*" reaches home, which has none of its own yet; one set for home afterwards
    // wins over it, so the answers are 404, then 200.
    m_site.setMode("*", LocalSite::NotFound);
    QCOMPARE(exchange(m_site.url("home")).status, 404);
    m_site.setMode("home", LocalSite::Ok);
    QCOMPARE(exchange(m_site.url("home")).status, 200);
}

// Bodies must be recorded in order and byte for byte, the trailing newline included. The second
// ticket is answered in Html mode and still recorded: a mode changes the answer, not the
// recording.
void TestLocalSite::tickets()
{
    const int before = m_site.ticketBodies().size();
    const QByteArray first = "{\n    \"command\": \"openticket\"\n}\n";
    const QByteArray second = "{\"a\":1}";
    QCOMPARE(exchange(m_site.url("ticket"), &first).body, QByteArray(R"({"result":"success"})"));
    m_site.setMode("ticket", LocalSite::Html);
    QCOMPARE(exchange(m_site.url("ticket"), &second).status, 200);
    const QList<QByteArray> bodies = m_site.ticketBodies().mid(before);
    QCOMPARE(bodies, (QList<QByteArray>{first, second}));
    // The number of earlier bodies also serves as the earlier request count, so both have to start
    // level after the reset.
    QCOMPARE(m_site.requestCount("/openticketAPI.php"), before + 2);
}

void TestLocalSite::stopLeavesNothing()
{
    LocalSite site;
    QVERIFY(site.start());
    site.setMode("*", LocalSite::Slow);
    // A request hanging in the slow wait does not keep the site alive.
    QNetworkAccessManager manager;
    QNetworkReply *hanging = manager.get(ServiceEndpoints::request(QUrl(site.url("serverlist"))));
    // Keeps the event loop running so that the request can reach the site before it is stopped.
    QTest::qWait(200);
    const QString base = site.baseUrl();
    site.stop();
    QVERIFY(!site.isRunning());
    QTRY_VERIFY(hanging->isFinished());
    delete hanging;
    QVERIFY(exchange(base + "/json").error != QNetworkReply::NoError);
}

// A QCoreApplication is enough for event loops and networking, so no display is needed.
QTEST_GUILESS_MAIN(TestLocalSite)
#include "tst_localsite.moc"
