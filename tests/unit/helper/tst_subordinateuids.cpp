/*
 * Looks uids up in a small owner:first:count file and compares the owner reported for the range
 * that holds them. The owner() test writes a new file for each data row and turns a failed lookup
 * into -1. The fileChanges() test keeps one lookup object while the file grows, so an answer from
 * an earlier read must not stick.
 */
#include "subordinateuids.h"

#include <QtTest>

using helper::SubordinateUids;

class TestSubordinateUids : public QObject
{
    Q_OBJECT

private slots:
    void owner_data();
    void owner();
    void fileChanges();
};

void TestSubordinateUids::owner_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<uint>("uid");
    QTest::addColumn<int>("owner");   // -1: in no range
    // The ranges touch: 100000 + 65536 = 165536 starts the next one, and 231072 + 10 puts the last
    // uid at 231081.
    const QByteArray file = "root:100000:65536\n1001:165536:65536\n\nnobody-such-user:231072:10\n";
    QTest::newRow("first-of-a-range") << file << 100000u << 0;
    QTest::newRow("last-of-a-range") << file << 165535u << 0;
    QTest::newRow("numeric-owner") << file << 165536u << 1001;
    // A name without an account has no uid to report, so the first uid of its range stands in for
    // it.
    QTest::newRow("unknown-name-keyed-by-range") << file << 231080u << 231072;
    QTest::newRow("past-the-last") << file << 231082u << -1;
    QTest::newRow("below-every-range") << file << 1001u << -1;
    // Lines newuidmap would not use are no ranges either.
    QTest::newRow("bad-lines")
        << QByteArray("a:1000\nb:x:10\nc:2000:0\nd:4294967295:2\n:3000:10\n") << 1000u << -1;
    QTest::newRow("no-file") << QByteArray() << 100000u << -1;
}

void TestSubordinateUids::owner()
{
    QFETCH(QByteArray, file);
    QFETCH(uint, uid);
    QFETCH(int, owner);
    QTemporaryDir dir;
    const QString path = dir.filePath("subuid");
    // A null array means no file is created, unlike an empty file.
    if (!file.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    SubordinateUids ranges(path);
    uid_t got = 0;
    QCOMPARE(ranges.owner(uid_t(uid), &got) ? int(got) : -1, owner);
}

void TestSubordinateUids::fileChanges()
{
    // A user added meanwhile gets a range: it counts from the next caller on.
    QTemporaryDir dir;
    const QString path = dir.filePath("subuid");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("1001:100000:65536\n");
    f.close();
    SubordinateUids ranges(path);
    uid_t got = 0;
    QVERIFY(!ranges.owner(165536, &got));
    QVERIFY(f.open(QIODevice::Append));
    f.write("1002:165536:65536\n");
    f.close();
    QVERIFY(ranges.owner(165536, &got));
    QCOMPARE(got, uid_t(1002));
}

QTEST_GUILESS_MAIN(TestSubordinateUids)
#include "tst_subordinateuids.moc"
