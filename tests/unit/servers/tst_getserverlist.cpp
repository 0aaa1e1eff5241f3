/*
 * Runs GetServerList against a local site whose two lists carry different hostnames, so the first
 * hostname in the result tells which source was used. initTestCase() starts the site and sets the
 * environment once, and init() puts the site's contents and modes back before each test and data
 * row. Full runs go through start() and wait(), while single attempts call getServerListFrom()
 * directly.
 */
#include "servers/getserverlist.h"

#include "localsite.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(LocalSite::Mode)

namespace {

// The hostname is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
QByteArray listNamed(const char *hostname)
{
    return QByteArray(R"([{"hostname":")") + hostname + R"(","protocol":"OpenVPN","topology":"Shared"}])";
}

// An empty list gives an empty string, so a comparison fails cleanly instead of first() being
// called on an empty list.
QString firstHostname(const GetServerList &list)
{
    return list.servers().isEmpty() ? QString() : list.servers().first()->hostname;
}

} // namespace

// The three sources in order, against the real local HTTPS site.
class TestGetServerList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fallbackOrder_data();
    void fallbackOrder();
    void siteDown();
    void emptyArrayWins();
    void attemptEmptiesList();
    void onlyWebAddressesAreFetched();

private:
    QString builtInFirst();
    LocalSite m_site;
};

void TestGetServerList::initTestCase()
{
    QString why;
    QVERIFY2(m_site.start(&why), qPrintable(why));
    m_site.useForServices();
    // A hanging source must give way long before the generous default.
    qputenv("VORLENVPN_REQUEST_TIMEOUT_MS", "700");
}

void TestGetServerList::init()
{
    m_site.reset();
    m_site.setContent("serverlist", listNamed("FromService"));
    m_site.setContent("fallback", listNamed("FromFallback"));
    // Far beyond the 700 ms request timeout, so a slow source is given up and never answers in
    // time.
    m_site.setSlowSeconds(20);
}

// Returns an empty string when the built-in list cannot be loaded. fallbackOrder() checks for
// that, so two empty names cannot pass as a match.
QString TestGetServerList::builtInFirst()
{
    GetServerList list;
    return list.getServerListFromDefault() ? firstHostname(list) : QString();
}

void TestGetServerList::fallbackOrder_data()
{
    QTest::addColumn<LocalSite::Mode>("first");
    QTest::addColumn<LocalSite::Mode>("second");
    QTest::addColumn<QString>("source");   // "service", "fallback" or "builtin"
    // Each failure is tried in both places: at the service with a working fallback, and at the
    // fallback behind a refusing service. Seven modes give 14 rows, plus the two written out
    // separately.
    const LocalSite::Mode failures[] = {LocalSite::Refused, LocalSite::Html, LocalSite::NotFound,
                                        LocalSite::Redirect, LocalSite::Redirect2,
                                        LocalSite::Malformed, LocalSite::Slow};
    QTest::newRow("service ok") << LocalSite::Ok << LocalSite::Ok << "service";
    for (LocalSite::Mode m : failures) {
        const QByteArray name = LocalSite::modeName(m).toUtf8();
        QTest::newRow("service " + name + ", fallback ok") << m << LocalSite::Ok << "fallback";
        QTest::newRow("service refused, fallback " + name) << LocalSite::Refused << m << "builtin";
    }
    QTest::newRow("service slow, fallback slow") << LocalSite::Slow << LocalSite::Slow << "builtin";
}

void TestGetServerList::fallbackOrder()
{
    QFETCH(LocalSite::Mode, first);
    QFETCH(LocalSite::Mode, second);
    QFETCH(QString, source);
    m_site.setMode("serverlist", first);
    m_site.setMode("fallback", second);

    GetServerList list;
    QSignalSpy received(&list, &GetServerList::serversReceived);
    QSignalSpy failed(&list, &GetServerList::error);
    list.start();
    // The spies are read only after the run has ended. They connect directly, so signals from the
    // worker are counted without an event loop here.
    QVERIFY(list.wait(20000));
    QCOMPARE(received.count(), 1);
    QCOMPARE(failed.count(), 0);
    const QString expected = source == "service" ? QStringLiteral("FromService")
                             : source == "fallback" ? QStringLiteral("FromFallback") : builtInFirst();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(firstHostname(list), expected);
    // The web lists hold exactly one entry. The size of the built-in list is not fixed here but
    // taken from a separate load.
    if (source == "builtin")
        QCOMPARE(list.servers().size(), [] { GetServerList l; l.getServerListFromDefault(); return l.servers().size(); }());
    else
        QCOMPARE(list.servers().size(), 1);
}

void TestGetServerList::siteDown()
{
    // Nothing listening at either address: a real refusal.
    const QByteArray closed = LocalSite::closedUrl().toUtf8();
    qputenv("VORLENVPN_SERVICE_URL", closed);
    qputenv("VORLENVPN_FALLBACK_URL", closed);
    GetServerList list;
    QSignalSpy received(&list, &GetServerList::serversReceived);
    list.start();
    QVERIFY(list.wait(20000));
    // Puts the site's addresses back before the checks, since a failing check returns at once and
    // later tests would keep the closed address.
    m_site.useForServices();
    QCOMPARE(received.count(), 1);
    QCOMPARE(firstHostname(list), builtInFirst());
}

// An empty array is a valid answer and not a failure: it is reported as received, and the fallback
// must not be asked, which the unchanged request count shows.
void TestGetServerList::emptyArrayWins()
{
    m_site.setContent("serverlist", "[]");
    const int fallbackRequests = m_site.requestCount("/billing/");
    GetServerList list;
    QSignalSpy received(&list, &GetServerList::serversReceived);
    list.start();
    QVERIFY(list.wait(20000));
    QCOMPARE(received.count(), 1);
    QVERIFY(list.servers().isEmpty());
    QCOMPARE(m_site.requestCount("/billing/"), fallbackRequests);
}

// A failed attempt must not leave the servers of the previous one behind, or they would look like
// its result.
void TestGetServerList::attemptEmptiesList()
{
    GetServerList list;
    QVERIFY(list.getServerListFrom(m_site.url("serverlist")));
    QCOMPARE(firstHostname(list), "FromService");
    m_site.setMode("fallback", LocalSite::NotFound);
    QVERIFY(!list.getServerListFrom(m_site.url("fallback")));
    QVERIFY(list.servers().isEmpty());
}

void TestGetServerList::onlyWebAddressesAreFetched()
{
    // A bare path is not an address: it must not be read as a local file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("list.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file holds a list that would parse, so the refusal below must come from the address and
    // not from the content.
    file.write(listNamed("FromDisk"));
    file.close();
    GetServerList list;
    QVERIFY(!list.getServerListFrom(file.fileName()));
    QVERIFY(list.servers().isEmpty());
    QVERIFY(list.getServerListFrom(m_site.url("serverlist")));
    QCOMPARE(firstHostname(list), "FromService");
}

QTEST_GUILESS_MAIN(TestGetServerList)
#include "tst_getserverlist.moc"
