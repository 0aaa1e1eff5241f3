/*
 * Runs the DownloadFile thread against a local site and checks what it reports once it has ended:
 * whether it succeeded, the bytes it holds and the progress it signalled. The site is started once
 * and reset before each row, so a test only sets the mode it needs.
 */
#include "updates/downloadfile.h"
#include "localsite.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

class TestDownloadFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // QtTest calls this before each data row too, so a mode set by one row doesn't reach the next.
    void init() { m_site.reset(); }
    void outcomes_data();
    void outcomes();
    void untrustedCertificateFails();
    void stopEndsPromptly();

private:
    LocalSite m_site;
};

void TestDownloadFile::initTestCase()
{
    QString error;
    QVERIFY2(m_site.start(&error), qPrintable(error));
    m_site.useForServices();
}

void TestDownloadFile::outcomes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("succeeded");
    // Separate from succeeded because the worker judges only the transfer: an HTML page sent with
    // 200 is a successful download of something that is no installer.
    QTest::addColumn<bool>("isInstaller");

    QTest::newRow("ok") << int(LocalSite::Ok) << true << true;
    QTest::newRow("404") << int(LocalSite::NotFound) << false << false;
    QTest::newRow("connection reset") << int(LocalSite::Refused) << false << false;
    // Redirects are not followed: the redirect answer is what arrives.
    QTest::newRow("redirect not followed") << int(LocalSite::Redirect) << true << false;
    QTest::newRow("html with 200") << int(LocalSite::Html) << true << false;
}

void TestDownloadFile::outcomes()
{
    QFETCH(int, mode);
    QFETCH(bool, succeeded);
    QFETCH(bool, isInstaller);

    // 7 is odd, so the pattern runs through all 256 byte values before it repeats, zero included;
    // byte 37 is 259, which wraps to 3. A download that treated the data as text would not compare
    // equal.
    QByteArray installer(300 * 1024, '\0');
    for (int i = 0; i < installer.size(); ++i)
        installer[i] = char(i * 7);
    m_site.setContent("installer", installer);
    m_site.setMode("installer", LocalSite::Mode(mode));

    DownloadFile worker(m_site.url("installer"), nullptr);
    // Both spies are connected before start(), so no early signal is missed.
    QSignalSpy progress(&worker, &DownloadFile::downloadProgress);
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    QVERIFY(finished.wait(20000));
    QCOMPARE(worker.succeeded(), succeeded);
    QVERIFY(!worker.stopRequested());
    if (isInstaller) {
        QCOMPARE(worker.downloadedData(), installer);
        QCoreApplication::processEvents();   // queued progress reaches this thread
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toLongLong(), qlonglong(installer.size()));
        QCOMPARE(progress.last().at(1).toLongLong(), qlonglong(installer.size()));
    } else if (succeeded) {
        QVERIFY(worker.downloadedData() != installer);
    } else {
        QVERIFY(worker.downloadedData().isEmpty());
    }
}

void TestDownloadFile::untrustedCertificateFails()
{
    // Without the test CA the site's certificate must not be accepted.
    const QByteArray saved = qgetenv("VORLENVPN_CA_BUNDLE");
    qunsetenv("VORLENVPN_CA_BUNDLE");
    DownloadFile worker(m_site.url("installer"), nullptr);
    worker.start();
    // The results are read only after the thread has ended.
    QVERIFY(worker.wait(20000));
    qputenv("VORLENVPN_CA_BUNDLE", saved);
    QVERIFY(!worker.succeeded());
    QVERIFY(worker.downloadedData().isEmpty());
}

void TestDownloadFile::stopEndsPromptly()
{
    m_site.setSlowSeconds(30);
    m_site.setMode("installer", LocalSite::Slow);
    DownloadFile worker(m_site.url("installer"), nullptr);
    worker.start();
    // Gives the thread time to get into the request. If it had already finished, the stop below
    // would test nothing, hence the isRunning() check.
    QTest::qWait(200);
    QVERIFY(worker.isRunning());
    worker.requestStop();
    // Well under the site's 30 s: the stop is taken at the next poll.
    QVERIFY(worker.wait(5000));
    QVERIFY(worker.stopRequested());
    QVERIFY(!worker.succeeded());
    // A stopped download hands out no partial data.
    QVERIFY(worker.downloadedData().isEmpty());
}

QTEST_GUILESS_MAIN(TestDownloadFile)
#include "tst_downloadfile.moc"
