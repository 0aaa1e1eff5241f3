/*
 * Opens the log and about dialogs on screen, checks what they show, and closes each one through
 * its own button. The log test takes its lines from a data table and compares them with the
 * paragraphs of the text browser, while the about test needs no table.
 */
#include "dialogs/gui/dialogabout.h"
#include "dialogs/gui/showlog.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

class TestInfoDialogs : public QObject
{
    Q_OBJECT
private slots:
    void logParagraphs_data();
    void logParagraphs();
    void aboutShowsVersion();
};

void TestInfoDialogs::logParagraphs_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty log") << QStringList{};
    QTest::newRow("in order") << QStringList{"first", "second", "third"};
    // OpenVPN and server texts are shown as they are, never as markup.
    QTest::newRow("markup stays text") << QStringList{"<b>bold</b>", "a < b & c", "<ca>"};
    QTest::newRow("empty line kept") << QStringList{"one", "", "three"};
    // Management lines keep their carriage return; it is no extra paragraph.
    QTest::newRow("line ends dropped") << QStringList{">LOG:1,D,MANAGEMENT: CMD 'log on'\r", "next\r\n"};
}

void TestInfoDialogs::logParagraphs()
{
    QFETCH(QStringList, lines);
    ShowLog dlg(nullptr, lines);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("View Logs"));
    QVERIFY(!(dlg.windowFlags() & Qt::WindowMaximizeButtonHint));
    QTextDocument *doc = dlg.findChild<QTextBrowser *>("textBrowser")->document();
    QStringList shown;
    // Reading block by block makes a lost, merged or extra paragraph change the list's length.
    // Plain text could hide which line break came from where.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        shown << b.text();
    // An empty document still holds one empty block, so shown would be {""} here and not equal the
    // empty list.
    if (lines.isEmpty())
        QVERIFY(doc->isEmpty());
    else
        QCOMPARE(shown, lines.replaceInStrings(QRegularExpression("[\r\n]+$"), QString()));

    // exec() blocks until the dialog closes, so the click is queued first and delivered by the
    // dialog's own event loop.
    QTimer::singleShot(0, dlg.findChild<QPushButton *>("btnOk"), &QPushButton::click);
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
}

void TestInfoDialogs::aboutShowsVersion()
{
    DialogAbout dlg(nullptr);
    QCOMPARE(dlg.findChild<QLabel *>("lblVersion")->text(), QStringLiteral("VorlenVPN, Version 1.12"));
    QVERIFY(dlg.findChild<QLabel *>("label_3")->openExternalLinks());
    QTimer::singleShot(0, dlg.findChild<QPushButton *>("pushButton"), &QPushButton::click);
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
}

QTEST_MAIN(TestInfoDialogs)
#include "tst_infodialogs.moc"
