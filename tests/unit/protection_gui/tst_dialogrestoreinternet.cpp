/*
 * Opens the restore dialog for real and presses its buttons or Escape from a queued timer. A
 * button ends it as accepted with its number in selectedAction(), while Escape ends it as
 * rejected.
 */
#include "protection/gui/dialogrestoreinternet.h"

#include <QPushButton>
#include <QtTest>

class TestDialogRestoreInternet : public QObject
{
    Q_OBJECT
private slots:
    void buttons_data();
    void buttons();
    void escapeRejects();
};

void TestDialogRestoreInternet::buttons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("action");
    QTest::newRow("close") << "btnClose" << "Close" << 0;
    // The blanks around the caption are part of the expected text.
    QTest::newRow("restore") << "btnRestore" << " Restore internet " << 1;
    QTest::newRow("restore and reconnect") << "btnRestoreAndReconnect" << " Restore internet and reconnect " << 2;
}

void TestDialogRestoreInternet::buttons()
{
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(int, action);
    DialogRestoreInternet dlg(nullptr);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("VorlenVPN"));
    QVERIFY(!(dlg.windowFlags() & Qt::WindowContextHelpButtonHint));
    auto *b = dlg.findChild<QPushButton *>(button);
    QVERIFY(b);
    QCOMPARE(b->text(), caption);
    // exec() blocks until the dialog closes, so the click is queued beforehand and delivered by
    // the dialog's own event loop.
    QTimer::singleShot(0, b, &QPushButton::click);
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QCOMPARE(dlg.selectedAction(), action);
}

void TestDialogRestoreInternet::escapeRejects()
{
    DialogRestoreInternet dlg(nullptr);
    QTimer::singleShot(0, &dlg, [&dlg] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
}

QTEST_MAIN(TestDialogRestoreInternet)
#include "tst_dialogrestoreinternet.moc"
