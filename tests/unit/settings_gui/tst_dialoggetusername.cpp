/*
 * Operates the sign-in dialog the way a user does: fills in its fields, clicks OK or presses
 * Escape, then checks the result and the values that the getters return. Widgets are looked up by
 * object name, so renaming one in the dialog breaks these tests. The dialog is opened with show(),
 * not exec(), which leaves the test in control while it is open.
 */
#include "settings/gui/dialoggetusername.h"
#include "support/testenv.h"
#include "support/modalwatcher.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestDialogGetUsername : public QObject
{
    Q_OBJECT
private slots:
    void okChecksOnlyEmptiness_data();
    void okChecksOnlyEmptiness();
    void rememberMe_data();
    void rememberMe();
    void rejectKeepsPassedValues();
    void typingStartsInTheMissingField_data();
    void typingStartsInTheMissingField();
};

// Only an empty field is refused. A name of three blanks passes and comes back as three blanks, so
// nothing is trimmed before the check or after it.
void TestDialogGetUsername::okChecksOnlyEmptiness_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("blanks-only name passes") << "   " << "secret" << true;
    QTest::newRow("one-character password") << "alice" << "x" << true;
    QTest::newRow("empty name") << "" << "secret" << false;
    QTest::newRow("empty password") << "alice" << "" << false;
    QTest::newRow("both empty") << "" << "" << false;
}

void TestDialogGetUsername::okChecksOnlyEmptiness()
{
    QFETCH(QString, user);
    QFETCH(QString, pass);
    QFETCH(bool, accepted);

    // Has to exist before the click on OK, because the message box for a refused input appears
    // during that click.
    ModalWatcher watcher;
    DialogGetUsername dlg(nullptr, QString(), QString());
    dlg.show();
    dlg.findChild<QLineEdit *>("edUsername")->setText(user);
    dlg.findChild<QLineEdit *>("edPassword")->setText(pass);
    dlg.findChild<QPushButton *>("btnOk")->click();

    if (accepted) {
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(watcher.boxes.isEmpty());
        QCOMPARE(dlg.username(), user);   // as typed, not trimmed
        QCOMPARE(dlg.password(), pass);
    } else {
        // A refused OK leaves the dialog open, so the user can correct the input without starting
        // again.
        QVERIFY(dlg.isVisible());
        QCOMPARE(watcher.texts(), QStringList{"Need enter username and password"});
        QCOMPARE(watcher.boxes.first().title, QCoreApplication::applicationName());
        // The other field keeps its text.
        QCOMPARE(dlg.findChild<QLineEdit *>("edUsername")->text(), user);
        QCOMPARE(dlg.findChild<QLineEdit *>("edPassword")->text(), pass);
    }
}

void TestDialogGetUsername::rememberMe_data()
{
    QTest::addColumn<bool>("untick");
    QTest::newRow("ticked by default") << false;
    QTest::newRow("unticked") << true;
}

void TestDialogGetUsername::rememberMe()
{
    QFETCH(bool, untick);
    DialogGetUsername dlg(nullptr, QStringLiteral("bob"), QString());
    dlg.show();
    // A stored name with no password: the name is shown, the password empty.
    QCOMPARE(dlg.findChild<QLineEdit *>("edUsername")->text(), QStringLiteral("bob"));
    QVERIFY(dlg.findChild<QLineEdit *>("edPassword")->text().isEmpty());
    QCOMPARE(dlg.findChild<QLineEdit *>("edPassword")->echoMode(), QLineEdit::Password);
    auto *box = dlg.findChild<QCheckBox *>("cbRememberMe");
    QVERIFY(box->isChecked());
    if (untick)
        box->setChecked(false);
    dlg.findChild<QLineEdit *>("edPassword")->setText(QStringLiteral("pw"));
    dlg.findChild<QPushButton *>("btnOk")->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // The getter follows the box as it stood when OK was clicked: unticked gives false, untouched
    // gives true.
    QCOMPARE(dlg.rememberMe(), !untick);
}

// Text typed before Escape is discarded. The field says "other", yet username() still returns the
// "carol" given to the constructor, so a caller that reads the getters after a rejection sees its
// own values.
void TestDialogGetUsername::rejectKeepsPassedValues()
{
    DialogGetUsername dlg(nullptr, QStringLiteral("carol"), QStringLiteral("old"));
    dlg.show();
    dlg.findChild<QLineEdit *>("edUsername")->setText(QStringLiteral("other"));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(dlg.username(), QStringLiteral("carol"));
    QCOMPARE(dlg.password(), QStringLiteral("old"));
}

// Focus goes to the first field that still needs input: the name when it is empty, the password
// when the name "bob" is already filled in.
void TestDialogGetUsername::typingStartsInTheMissingField_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("field");

    QTest::newRow("first sign-in") << "" << "edUsername";
    QTest::newRow("re-prompt after a refused password") << "bob" << "edPassword";
}

void TestDialogGetUsername::typingStartsInTheMissingField()
{
    QFETCH(QString, user);
    QFETCH(QString, field);

    DialogGetUsername dlg(nullptr, user, QString());
    dlg.show();
    // focusWidget() is null while no window of the application is active, so the dialog is
    // activated and waited for before the focus is checked.
    QApplication::setActiveWindow(&dlg);
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), field);
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestDialogGetUsername)
#include "tst_dialoggetusername.moc"
