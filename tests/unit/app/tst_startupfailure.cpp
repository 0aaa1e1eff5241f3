// Start-up when a source has nothing to fall back on. This binary carries
// no resource bundle, so neither the built-in server list nor the built-in
// package exists: what the local site refuses fails for good.
#include "support/mainwindowprobe.h"
#include "app/splashwidget.h"
#include "localsite.h"
#include "support/quitcounter.h"
#include "support/startupfixture.h"

#include <QMessageBox>
#include <QtTest>

class TestStartupFailure : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void failedSourceEndsTheStart_data();
    void failedSourceEndsTheStart();

private:
    StartupFixture startup;
    LocalSite &site = startup.site();
    QuitCounter quits;
};

void TestStartupFailure::initTestCase()
{
    QVERIFY2(!QFile::exists(QStringLiteral(":/serverlist.json")), "built without the resource bundle");
    QString why;
    QVERIFY2(startup.start(&why), qPrintable(why));
}

void TestStartupFailure::failedSourceEndsTheStart_data()
{
    QTest::addColumn<bool>("listServed");
    QTest::addColumn<bool>("versionServed");
    QTest::addColumn<QString>("shown");

    // Both web sources refuse and there is no built-in list.
    QTest::newRow("no server list") << false << true << "Can't receive server list. Please contact support.";
    // No version document, nothing stored and no built-in package.
    QTest::newRow("no package") << true << false << "Error with code 10. Please contact support";
}

void TestStartupFailure::failedSourceEndsTheStart()
{
    QFETCH(bool, listServed);
    QFETCH(bool, versionServed);
    QFETCH(QString, shown);

    startup.prepareStart();
    if (!listServed) {
        site.setMode("serverlist", LocalSite::Refused);
        site.setMode("fallback", LocalSite::Refused);
    }
    if (!versionServed)
        site.setMode("version", LocalSite::Refused);

    QStringList seen;
    QString title;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen << box->text();
            title = box->windowTitle();
            box->accept();
        }
    });
    poll.start(20);

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 20000);
    QCOMPARE(seen, QStringList{shown});
    QCOMPARE(title, QStringLiteral("VorlenVPN"));
    QTRY_VERIFY(!w.isVisible()); // the program closes
    QTRY_VERIFY(quits.count > 0);
    QCOMPARE(probe(w).currentPanel(), static_cast<QWidget *>(probe(w).splashWidget()));
}

QTEST_MAIN(TestStartupFailure)
#include "tst_startupfailure.moc"
