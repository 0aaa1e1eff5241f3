#include "updates/downloadfile.h"
#include "updates/gui/dialogdownloadupdate.h"
#include "updates/gui/dialogupdateavailable.h"
#include "localsite.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

class TestUpdateDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { m_site.reset(); }
    void offer_data();
    void offer();
    void download_data();
    void download();
    void progressOfUnknownSize();

private:
    LocalSite m_site;
};

void TestUpdateDialogs::initTestCase()
{
    QString error;
    QVERIFY2(m_site.start(&error), qPrintable(error));
    m_site.useForServices();
    // Beyond the slow answer's 30 s: only a cancel can end that request
    // before the site answers, never the client's own inactivity limit.
    qputenv("VORLENVPN_REQUEST_TIMEOUT_MS", "600000");
}

void TestUpdateDialogs::offer_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("showAtStartup");
    QTest::addColumn<bool>("downloadChosen");

    QTest::newRow("download") << "btnDownload" << false << true << true;
    QTest::newRow("download, do not show again") << "btnDownload" << true << false << true;
    QTest::newRow("skip") << "btnSkip" << false << true << false;
    QTest::newRow("skip, do not show again") << "btnSkip" << true << false << false;
    // Closed another way: the box's state does not count.
    QTest::newRow("escape with the box ticked") << "escape" << true << true << false;
}

void TestUpdateDialogs::offer()
{
    QFETCH(QString, how);
    QFETCH(bool, tick);
    QFETCH(bool, showAtStartup);
    QFETCH(bool, downloadChosen);

    const QString text = "New version 1.2 available. Download and install it?";
    DialogUpdateAvailable dlg(nullptr, text);
    QCOMPARE(dlg.findChild<QLabel *>("label")->text(), text);
    QVERIFY(!dlg.findChild<QCheckBox *>("cbSkip")->isChecked());
    dlg.findChild<QCheckBox *>("cbSkip")->setChecked(tick);
    QTimer::singleShot(0, &dlg, [&] {
        if (how == "escape")
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            dlg.findChild<QPushButton *>(how)->click();
    });
    dlg.exec();
    QCOMPARE(dlg.showAtStartup(), showAtStartup);
    QCOMPARE(dlg.downloadChosen(), downloadChosen);
}

void TestUpdateDialogs::download_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("userAction");   // "", "cancel", "escape", "close"
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("stopRequested");

    QTest::newRow("completes by itself") << int(LocalSite::Ok) << "" << true << false;
    QTest::newRow("404 closes by itself") << int(LocalSite::NotFound) << "" << false << false;
    QTest::newRow("cancel button") << int(LocalSite::Slow) << "cancel" << false << true;
    QTest::newRow("escape") << int(LocalSite::Slow) << "escape" << false << true;
    QTest::newRow("title-bar close") << int(LocalSite::Slow) << "close" << false << true;
}

void TestUpdateDialogs::download()
{
    QFETCH(int, mode);
    QFETCH(QString, userAction);
    QFETCH(bool, succeeded);
    QFETCH(bool, stopRequested);

    const QByteArray installer(200 * 1024, 'i');
    m_site.setContent("installer", installer);
    m_site.setSlowSeconds(30);
    m_site.setMode("installer", LocalSite::Mode(mode));

    QWidget parent;
    auto *worker = new DownloadFile(m_site.url("installer"), &parent);
    {
        DialogDownloadUpdate dlg(worker, &parent);
        connect(worker, &DownloadFile::downloadProgress, &dlg, &DialogDownloadUpdate::onDownloadProgress);
        connect(worker, &QThread::finished, &dlg, &QWidget::close);
        auto *bar = dlg.findChild<QProgressBar *>("progressBar");
        QCOMPARE(bar->value(), 0);
        if (!userAction.isEmpty()) {
            QTimer::singleShot(300, &dlg, [&dlg, userAction] {
                if (userAction == "cancel")
                    dlg.findChild<QPushButton *>("pushButton")->click();
                else if (userAction == "escape")
                    QTest::keyClick(&dlg, Qt::Key_Escape);
                else
                    dlg.close();
            });
        }
        const int abandonedBefore = m_site.abandoned().size();
        worker->start(QThread::InheritPriority);
        QCOMPARE(dlg.exec(), int(QDialog::Rejected));
        // When exec() returns the worker's thread has ended.
        QVERIFY(worker->isFinished());
        // A cancel drops the request while the server still holds back its
        // answer (30 s): the site sees the client hang up, nothing arrives.
        const QStringList hungUp = userAction.isEmpty() ? QStringList()
                                                        : QStringList{"GET /downloads/VorlenVPNInstaller.exe"};
        QTRY_COMPARE(m_site.abandoned().mid(abandonedBefore), hungUp);
        if (!succeeded)
            QVERIFY(worker->downloadedData().isEmpty());
        QCOMPARE(worker->succeeded(), succeeded);
        QCOMPARE(worker->stopRequested(), stopRequested);
        if (succeeded) {
            QCOMPARE(worker->downloadedData(), installer);
            QCoreApplication::processEvents();
            QCOMPARE(bar->maximum(), installer.size());
            QCOMPARE(bar->value(), installer.size());
        }
    }
    // The dialog's end does not turn a finished download into a cancel.
    QCOMPARE(worker->stopRequested(), stopRequested);
    delete worker;
}

void TestUpdateDialogs::progressOfUnknownSize()
{
    DownloadFile worker(QStringLiteral("https://127.0.0.1:1/none"), nullptr);
    DialogDownloadUpdate dlg(&worker, nullptr);
    auto *bar = dlg.findChild<QProgressBar *>("progressBar");
    dlg.onDownloadProgress(500, -1);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);   // busy indicator
    dlg.onDownloadProgress(50, 100);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 50);
    // Beyond int: scaled, never wrapped to a negative range.
    dlg.onDownloadProgress(3LL << 32, 4LL << 32);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value() * 4LL / bar->maximum(), 3LL);
}

QTEST_MAIN(TestUpdateDialogs)
#include "tst_updatedialogs.moc"
