// The connection log as the user reads it: OpenVPN's lines with local time
// stamps, its state changes in words, and never the account name.
#include "connection/logline.h"

#include <QtTest>

class TestLogLine : public QObject
{
    Q_OBJECT
private slots:
    void readable_data();
    void readable();
};

void TestLogLine::readable_data()
{
    // The stamp is made from a local date and time and turned into seconds, so the expected text
    // is right in any time zone.
    const qint64 t = QDateTime(QDate(2026, 12, 18), QTime(13, 5, 9)).toSecsSinceEpoch();   // local time
    const QString ts = QString::number(t);
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");

    // The flag "I" and the trailing carriage return are dropped.
    QTest::newRow("log line: its own time, local")
        << ">LOG:" + ts + ",I,Initialization Sequence Completed\r" << "2026-12-18 13:05:09 Initialization Sequence Completed";
    // The state inside the log line decides the text. Its result and tunnel address are kept in
    // brackets, while the server's address and port are left out.
    QTest::newRow("state echoed in a log line")
        << ">LOG:" + ts + ",D,MANAGEMENT: >STATE:" + ts + ",CONNECTED,SUCCESS,10.8.0.2,198.18.0.1,1194,,"
        << "2026-12-18 13:05:09 State: connected (success, 10.8.0.2)";
    // With empty fields there is nothing to show, so the brackets go as well.
    QTest::newRow("state without detail")
        << ">LOG:" + ts + ",D,MANAGEMENT: >STATE:" + ts + ",WAIT,,,,,,"
        << "2026-12-18 13:05:09 State: waiting for the server";
    QTest::newRow("unknown state keeps its name")
        << ">LOG:" + ts + ",D,MANAGEMENT: >STATE:" + ts + ",NEWSTATE,,,,,,"
        << "2026-12-18 13:05:09 State: newstate";
    QTest::newRow("the account name never shows")
        << ">LOG:" + ts + ",,MANAGEMENT: CMD 'username \"Auth\" alice'" << "2026-12-18 13:05:09 MANAGEMENT: CMD 'username \"Auth\" <username>'";
    QTest::newRow("the program's own line: stamped now")
        << "Do connect to OpenVPN" << "2000-01-02 03:04:05 Do connect to OpenVPN";
    QTest::newRow("a time that is no number stays text")
        << ">LOG:soon,I,text" << "2000-01-02 03:04:05 >LOG:soon,I,text";
}

void TestLogLine::readable()
{
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    // A fixed time far from the one in the rows, so the result shows whether the stamp came from
    // the line or from here.
    const QDateTime now(QDate(2000, 1, 2), QTime(3, 4, 5));
    QCOMPARE(connectionlog::readable(raw, QStringLiteral("alice"), now), shown);
}

QTEST_APPLESS_MAIN(TestLogLine)
#include "tst_logline.moc"
