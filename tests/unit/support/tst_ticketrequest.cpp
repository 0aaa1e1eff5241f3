/*
 * Checks the support ticket path in three steps: building the JSON body, interpreting the desk's
 * answer, and sending a body to a local site. The first two steps are tested on plain bytes
 * without the network. The sending test joins them, switching the site between good and broken
 * replies and comparing both the outcome and the bytes that arrived.
 */
#include "support/ticketrequest.h"
#include "localsite.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QSysInfo>
#include <QtTest>

class TestTicketRequest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void body_data();
    void body();
    void answers_data();
    void answers();
    void sendOutcomes_data();
    void sendOutcomes();

private:
    LocalSite m_site;
};

void TestTicketRequest::initTestCase()
{
    QString error;
    QVERIFY2(m_site.start(&error), qPrintable(error));
    m_site.useForServices();
}

void TestTicketRequest::body_data()
{
    QTest::addColumn<bool>("support");
    QTest::addColumn<QString>("logs");
    QTest::newRow("support ticket") << true << "line 1\nline 2";
    QTest::newRow("support, empty log") << true << "";
    QTest::newRow("feedback") << false << "";
}

// Support tickets carry the log and the system name, feedback carries neither. The key list is
// compared as a whole, so an extra key fails as surely as a missing one.
void TestTicketRequest::body()
{
    QFETCH(bool, support);
    QFETCH(QString, logs);
    support::Ticket t;
    t.username = "alice";
    t.deptId = support ? support::kSupportDept : support::kFeedbackDept;
    t.subject = support ? "No tunnel" : "VorlenVPN Client Feedback";
    t.message = "Hello \"desk\"\nsecond line";
    t.withSystemInfo = support;
    t.vpnLogs = logs;
    const QByteArray body = support::ticketBody(t);
    // Parsing the body and writing it out again must give the same bytes, which pins the indented
    // layout as well as the content.
    QCOMPARE(body, QJsonDocument::fromJson(body).toJson(QJsonDocument::Indented));
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    QStringList keys = o.keys();
    QStringList expected{"command", "deptid", "message", "subject", "username"};
    if (support)
        expected << "VPNLogs" << "os";
    keys.sort();
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(o["command"].toString(), QStringLiteral("openticket"));
    QCOMPARE(o["username"].toString(), QStringLiteral("alice"));
    // The type is checked apart from the value, because the department has to be a JSON number and
    // not a text.
    QVERIFY(o["deptid"].isDouble());
    QCOMPARE(o["deptid"].toInt(), support ? 1 : 9);
    QCOMPARE(o["message"].toString(), t.message);
    if (support) {
        // The system it runs on, as the system names itself, with its kernel.
        QFile release(QStringLiteral("/etc/os-release"));
        QVERIFY(release.open(QIODevice::ReadOnly));
        // Takes what follows PRETTY_NAME=" and cuts it at the next quote, so PRETTY_NAME="Some
        // Linux 1" gives Some Linux 1. A value written without quotes gives an empty text and
        // fails on the next line.
        const QString pretty = QString::fromUtf8(release.readAll()).section(QStringLiteral("PRETTY_NAME=\""), 1).section('"', 0, 0);
        QVERIFY(!pretty.isEmpty());
        QVERIFY2(o["os"].toString().startsWith(pretty), qPrintable(o["os"].toString()));
        QVERIFY(o["os"].toString().contains(QSysInfo::kernelVersion()));
        // toString() returns an empty text for a missing key too, which would match the empty log
        // row, so the type is checked first.
        QVERIFY(o["VPNLogs"].isString());
        QCOMPARE(o["VPNLogs"].toString(), logs);
    }
}

// Among objects that have a "result", only the text "error" means refusal; an empty text or a
// number still counts as sent. Without a "result", or without a JSON object at the top level, the
// answer is invalid.
void TestTicketRequest::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");

    using A = support::TicketAnswer;
    QTest::newRow("success") << QByteArray(R"({"result":"success"})") << int(A::Sent) << "";
    QTest::newRow("empty result is success") << QByteArray(R"({"result":""})") << int(A::Sent) << "";
    QTest::newRow("non-string result is success") << QByteArray(R"({"result":1})") << int(A::Sent) << "";
    QTest::newRow("error with reason") << QByteArray(R"({"result":"error","message":"Unknown user"})") << int(A::Refused) << "Unknown user";
    QTest::newRow("error without reason") << QByteArray(R"({"result":"error"})") << int(A::Refused) << "";
    // A reason that is not a text is dropped, but the ticket still counts as refused.
    QTest::newRow("error, reason not a string") << QByteArray(R"({"result":"error","message":3})") << int(A::Refused) << "";
    QTest::newRow("no result") << QByteArray(R"({"message":"hi"})") << int(A::InvalidAnswer) << "";
    QTest::newRow("html page") << QByteArray("<!DOCTYPE html><html></html>") << int(A::InvalidAnswer) << "";
    QTest::newRow("array") << QByteArray(R"([{"result":"success"}])") << int(A::InvalidAnswer) << "";
    QTest::newRow("truncated") << QByteArray(R"({"result": )") << int(A::InvalidAnswer) << "";
}

void TestTicketRequest::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    const support::TicketAnswer a = support::interpretAnswer(answer);
    QCOMPARE(int(a.outcome), outcome);
    QCOMPARE(a.message, message);
}

// Separates two kinds of failure: a 404 or a reset connection is a network error, while a reply
// that arrives with 200 but cannot be understood is an invalid answer.
void TestTicketRequest::sendOutcomes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("outcome");
    using A = support::TicketAnswer;
    QTest::newRow("ok") << int(LocalSite::Ok) << int(A::Sent);
    QTest::newRow("404") << int(LocalSite::NotFound) << int(A::NetworkError);
    QTest::newRow("reset") << int(LocalSite::Refused) << int(A::NetworkError);
    QTest::newRow("html with 200") << int(LocalSite::Html) << int(A::InvalidAnswer);
    QTest::newRow("malformed") << int(LocalSite::Malformed) << int(A::InvalidAnswer);
}

void TestTicketRequest::sendOutcomes()
{
    QFETCH(int, mode);
    QFETCH(int, outcome);
    m_site.reset();
    m_site.setMode("ticket", LocalSite::Mode(mode));
    // Read after the reset, so the comparison below holds whether or not a reset empties the list.
    const int before = m_site.ticketBodies().size();
    const QByteArray body = support::ticketBody({"bob", 9, "s", "m", false, {}});
    const support::TicketAnswer a = support::sendTicket(body);
    QCOMPARE(int(a.outcome), outcome);
    // In the other modes the site must have received the body exactly once and unchanged, even
    // when its reply was an error. A second attempt inside sendTicket would fail here.
    if (mode != LocalSite::Refused) {
        QCOMPARE(m_site.ticketBodies().size(), before + 1);
        QCOMPARE(m_site.ticketBodies().last(), body);
    }
}

// Creates a QCoreApplication, which is enough for networking, so this test runs without a display.
QTEST_GUILESS_MAIN(TestTicketRequest)
#include "tst_ticketrequest.moc"
