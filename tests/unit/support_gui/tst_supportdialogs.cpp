/*
 * Drives the support and feedback dialogs through their real widgets against a local web site and
 * checks both ends: the message box and dialog state the user gets, and the JSON body the site
 * recorded. initTestCase starts the site once; after that the test functions share it and the
 * Options singleton, so each one resets the site and sets the user name itself before it opens a
 * dialog. The click on btnOk returns only once the send is over, which is why the checks can
 * follow it directly.
 */
#include "settings/options.h"
#include "support/gui/dialogfeedback.h"
#include "support/gui/dialogsupport.h"
#include "support/testenv.h"
#include "support/modalwatcher.h"
#include "localsite.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include "support/ticketrequest.h"
#include <QtTest>

class TestSupportDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void validation_data();
    void validation();
    void answers_data();
    void answers();
    void disabledWhileSending();

private:
    // A member, not a local in initTestCase: QTemporaryDir deletes its directory when destroyed,
    // and the settings have to last for the whole run.
    QTemporaryDir m_home;
    LocalSite m_site;
};

void TestSupportDialogs::initTestCase()
{
    // Comes before anything here touches Options, because the tests store a user name and a
    // password there.
    testenv::isolateSettings(m_home);
    QCoreApplication::setOrganizationName("VorlenVPN");
    QCoreApplication::setApplicationName("VorlenVPN");
    QString error;
    // A failure here makes QtTest skip all test functions, so none of them runs against a site
    // that isn't listening.
    QVERIFY2(m_site.start(&error), qPrintable(error));
    m_site.useForServices();
}

// Fills either dialog by object name. A dialog without an edSubject field is accepted and the
// subject is then dropped, but edText must exist, since its pointer is used unchecked.
static void fill(QDialog *dlg, const QString &subject, const QString &text)
{
    if (auto *s = dlg->findChild<QLineEdit *>("edSubject"))
        s->setText(subject);
    dlg->findChild<QPlainTextEdit *>("edText")->setPlainText(text);
}

void TestSupportDialogs::validation_data()
{
    QTest::addColumn<bool>("support");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("box");   // empty: it is sent

    // Each refusing row leaves empty just one field that its dialog needs, so the expected box
    // points at that field. Which check comes first when several fields are empty is not covered.
    QTest::newRow("support, no account name") << true << "" << "s" << "t" << "It is necessary to setup a username in the settings.";
    QTest::newRow("feedback, no account name") << false << "" << "" << "t" << "It is necessary to setup a username in the settings.";
    QTest::newRow("support, no subject") << true << "alice" << "" << "t" << "You must enter a subject.";
    QTest::newRow("support, no message") << true << "alice" << "s" << "" << "You must enter a message.";
    QTest::newRow("feedback, no text") << false << "alice" << "" << "" << "You must enter a feedback.";
    // A single space counts as filled in: the dialogs test for empty text and do not trim it
    // first.
    QTest::newRow("support, blanks pass") << true << "alice" << " " << " " << "";
    QTest::newRow("feedback, blanks pass") << false << "alice" << "" << " " << "";
}

void TestSupportDialogs::validation()
{
    QFETCH(bool, support);
    QFETCH(QString, user);
    QFETCH(QString, subject);
    QFETCH(QString, text);
    QFETCH(QString, box);

    m_site.reset();
    Options::instance().setUsername(user);
    // Counted per row, so the checks below hold whether or not reset() forgets bodies from earlier
    // rows.
    const int before = m_site.ticketBodies().size();
    // Has to exist before the click: a modal box runs its own event loop inside click(), so
    // nothing after that line could react to it.
    ModalWatcher watcher;
    // The cast gives both arms of the conditional a common type, as the two dialog classes don't
    // convert to each other. With no parent, the unique_ptr is the sole owner.
    std::unique_ptr<QDialog> dlg(support ? static_cast<QDialog *>(new DialogSupport(nullptr, {}))
                                         : new DialogFeedback(nullptr));
    dlg->show();
    fill(dlg.get(), subject, text);
    dlg->findChild<QPushButton *>("btnOk")->click();
    if (box.isEmpty()) {
        QCOMPARE(m_site.ticketBodies().size(), before + 1);
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
    } else {
        // Comparing the whole list also catches a second box. The input was refused locally, so no
        // body reached the site and the dialog stays open with the text still in it.
        QCOMPARE(watcher.texts(), QStringList{box});
        QCOMPARE(watcher.boxes.first().title, QStringLiteral("VorlenVPN"));
        QCOMPARE(m_site.ticketBodies().size(), before);
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->findChild<QPlainTextEdit *>("edText")->toPlainText(), text);
    }
}

void TestSupportDialogs::answers_data()
{
    QTest::addColumn<bool>("support");
    // The LocalSite mode travels as an int and is cast back in answers().
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("accepted");

    const QByteArray ok = R"({"result":"success"})";
    const QByteArray refused = R"({"result":"error","message":"Account suspended"})";
    for (bool support : {true, false}) {
        const char *k = support ? "support" : "feedback";
        QTest::newRow(qPrintable(QString("%1, success").arg(k)))
            << support << int(LocalSite::Ok) << ok
            << (support ? "Ticket successfully sent. Thank you." : "Feedback successfully sent. Thank you.") << true;
        // An empty result member counts as success, while a missing one, as in the "no result
        // member" row, is an invalid answer.
        QTest::newRow(qPrintable(QString("%1, empty result is success").arg(k)))
            << support << int(LocalSite::Ok) << QByteArray(R"({"result":""})")
            << (support ? "Ticket successfully sent. Thank you." : "Feedback successfully sent. Thank you.") << true;
        QTest::newRow(qPrintable(QString("%1, refused").arg(k)))
            << support << int(LocalSite::Ok) << refused << "Account suspended" << false;
        // In the rows for Html, NotFound and Refused the content is still the success JSON, so the
        // failure expected there comes from the mode alone.
        QTest::newRow(qPrintable(QString("%1, html with 200").arg(k)))
            << support << int(LocalSite::Html) << ok << "Invalid answer from server. Please contact support" << false;
        QTest::newRow(qPrintable(QString("%1, no result member").arg(k)))
            << support << int(LocalSite::Ok) << QByteArray(R"({"status":"ok"})")
            << "Invalid answer from server. Please contact support" << false;
        QTest::newRow(qPrintable(QString("%1, 404").arg(k)))
            << support << int(LocalSite::NotFound) << ok << "Error during send feedback. Please try again" << false;
        QTest::newRow(qPrintable(QString("%1, connection reset").arg(k)))
            << support << int(LocalSite::Refused) << ok << "Error during send feedback. Please try again" << false;
    }
}

void TestSupportDialogs::answers()
{
    QFETCH(bool, support);
    QFETCH(int, mode);
    QFETCH(QByteArray, answer);
    QFETCH(QString, box);
    QFETCH(bool, accepted);

    m_site.reset();
    m_site.setContent("ticket", answer);
    m_site.setMode("ticket", LocalSite::Mode(mode));
    Options::instance().setUsername("alice");
    // A recognisable password, stored only so that the raw body can be searched for it below.
    Options::instance().setPassword("never-sent-pw");
    const int before = m_site.ticketBodies().size();
    ModalWatcher watcher;
    const QStringList log{"Fri Dec 18 OpenVPN 2.6 started", "MANAGEMENT: >STATE:CONNECTED,SUCCESS"};
    std::unique_ptr<QDialog> dlg(support ? static_cast<QDialog *>(new DialogSupport(nullptr, log))
                                         : new DialogFeedback(nullptr));
    dlg->show();
    fill(dlg.get(), "Cannot connect", "It fails.\nAgain.");
    dlg->findChild<QPushButton *>("btnOk")->click();

    QCOMPARE(watcher.texts(), QStringList{box});
    QCOMPARE(dlg->result() == QDialog::Accepted, accepted);
    // Only an accepted ticket closes the dialog. After any failure it stays open, enabled again
    // and with the text kept, so the user can retry without typing it anew.
    QCOMPARE(dlg->isVisible(), !accepted);
    QVERIFY(dlg->isEnabled());
    if (!accepted)
        QCOMPARE(dlg->findChild<QPlainTextEdit *>("edText")->toPlainText(), QStringLiteral("It fails.\nAgain."));

    if (mode == LocalSite::Refused)
        return;
    // What the help desk received, member by member.
    QCOMPARE(m_site.ticketBodies().size(), before + 1);
    // Searched as raw bytes before parsing, so the password would be found under whatever member
    // name it was sent.
    const QByteArray raw = m_site.ticketBodies().last();
    QVERIFY(!raw.contains("never-sent-pw"));
    const QJsonObject o = QJsonDocument::fromJson(raw).object();
    // Compared as a whole object: an additional member fails the test just as a missing one does,
    // while member order doesn't matter. Support and feedback differ in deptid and subject, and
    // only support adds the system and the log lines, joined by newlines.
    QJsonObject expected{{"command", "openticket"}, {"username", "alice"}, {"message", "It fails.\nAgain."}};
    if (support) {
        expected.insert("deptid", 1);
        expected.insert("subject", "Cannot connect");
        expected.insert("os", support::operatingSystem());
        expected.insert("VPNLogs", log.join('\n'));
    } else {
        expected.insert("deptid", 9);
        expected.insert("subject", "VorlenVPN Client Feedback");
    }
    QCOMPARE(o, expected);
}

void TestSupportDialogs::disabledWhileSending()
{
    m_site.reset();
    // The answer takes 0.8 s and the timer below fires after 0.3 s, so it lands in the middle of
    // the request.
    m_site.setSlowSeconds(0.8);
    m_site.setMode("ticket", LocalSite::Slow);
    Options::instance().setUsername("alice");
    ModalWatcher watcher;
    DialogFeedback dlg(nullptr);
    dlg.show();
    fill(&dlg, "", "text");
    // Both start at the value that fails the checks below, so a timer that never fires can't pass
    // for success.
    bool enabledDuringSend = true;
    bool visibleAfterClose = false;
    // Started before the click, because click() doesn't return until the send ends; the timer runs
    // from the event loop inside it.
    QTimer::singleShot(300, &dlg, [&] {
        enabledDuringSend = dlg.isEnabled();
        dlg.close();   // refused while the request runs
        QTest::keyClick(&dlg, Qt::Key_Escape);
        visibleAfterClose = dlg.isVisible();
    });
    dlg.findChild<QPushButton *>("btnOk")->click();
    QVERIFY(!enabledDuringSend);
    QVERIFY(visibleAfterClose);
    QCOMPARE(watcher.texts(), QStringList{"Feedback successfully sent. Thank you."});
    // Accepted also shows that neither the close nor Escape left a rejected result behind.
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestSupportDialogs)
#include "tst_supportdialogs.moc"
