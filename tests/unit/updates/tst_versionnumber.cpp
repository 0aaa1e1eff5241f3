#include "updates/versionnumber.h"

#include <QtTest>

class TestVersionNumber : public QObject
{
    Q_OBJECT
private slots:
    void isNewer_data();
    void isNewer();
};

void TestVersionNumber::isNewer_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    QTest::newRow("1.2 over 1.12") << "1.2" << "1.12" << true;
    QTest::newRow("1.13") << "1.13" << "1.12" << true;
    QTest::newRow("whole number") << "2" << "1.12" << true;
    QTest::newRow("blanks around") << " 1.13\n" << "1.12" << true;
    QTest::newRow("trailing point") << "2." << "1.12" << true;
    QTest::newRow("equal") << "1.12" << "1.12" << false;
    QTest::newRow("1.100 is less") << "1.100" << "1.12" << false;
    QTest::newRow("within 0.00001") << "1.120001" << "1.12" << false;
    QTest::newRow("suffix") << "1.12a" << "1.12" << false;
    QTest::newRow("empty") << "" << "1.12" << false;
    QTest::newRow("inf") << "inf" << "1.12" << false;
    QTest::newRow("infinity") << "Infinity" << "1.12" << false;
    QTest::newRow("nan") << "nan" << "1.12" << false;
    QTest::newRow("exponent") << "1e3" << "1.12" << false;
    QTest::newRow("sign") << "+2" << "1.12" << false;
    QTest::newRow("hexadecimal") << "0x2" << "1.12" << false;
    QTest::newRow("two points") << "1.2.3" << "1.12" << false;
    QTest::newRow("only a point") << "." << "1.12" << false;
    QTest::newRow("400 digits read as infinity") << QString(400, QLatin1Char('9')) << "1.12" << false;
    QTest::newRow("current not a number") << "1.13" << "x" << false;
}

void TestVersionNumber::isNewer()
{
    QFETCH(QString, candidate);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(VersionNumber::isNewer(candidate, current), newer);
}

QTEST_APPLESS_MAIN(TestVersionNumber)
#include "tst_versionnumber.moc"
