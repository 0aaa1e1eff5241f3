/*
 * Compares pingOrder() with a slow reference sort on the same lists and demands identical index
 * orders, ties included. The rows go from small worked cases through every short list over a few
 * values to seeded random lists and lists of thousands.
 */
#include "servers/pingorder.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

using Lists = QVector<QVector<int>>;

// The order the rows have always been given: an exchange sort on the
// unsigned values. Quadratic, so it lives here only, as the reference.
QVector<int> exchangeOrder(QVector<int> p)
{
    const int n = p.size();
    QVector<int> r(n);
    for (int i = 0; i < n; ++i)
        r[i] = i;
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // As unsigned, -1 becomes 4294967295, so unmeasured rows go last: 40,-1,15,40 gives
            // the order 2,0,3,1. Equal values are not swapped with each other, yet the sort is not
            // stable: in 40,40,15 the swap of first and last gives 2,1,0, where a stable sort
            // gives 2,0,1.
            if (quint32(p[i]) > quint32(p[j])) {
                std::swap(p[i], p[j]);
                std::swap(r[i], r[j]);
            }
        }
    }
    return r;
}

// Every list of length n over the given values.
Lists everyList(int n, const QVector<int> &values)
{
    // Starts from one empty list, and each pass extends every list by every value. Four values and
    // n = 7 give 4^7 = 16384 lists.
    Lists lists{QVector<int>()};
    for (int k = 0; k < n; ++k) {
        Lists longer;
        for (const QVector<int> &l : qAsConst(lists)) {
            for (int v : values)
                longer << (QVector<int>(l) << v);
        }
        lists = longer;
    }
    return lists;
}

// count lists of random length up to maxLength, values drawn from
// `distinct` measured times or -1 (about one in unmeasuredOneIn).
Lists randomLists(quint32 seed, int count, int maxLength, int distinct, int unmeasuredOneIn)
{
    // The fixed seed yields the same lists in each run, so a failure can be repeated.
    QRandomGenerator rng(seed);
    Lists lists;
    for (int c = 0; c < count; ++c) {
        // bounded() excludes its upper limit, so the + 1 lets maxLength itself occur, and 0 gives
        // an empty list.
        QVector<int> l(rng.bounded(maxLength + 1));
        for (int &v : l)
            v = rng.bounded(unmeasuredOneIn) == 0 ? -1 : int(rng.bounded(distinct));
        lists << l;
    }
    return lists;
}

QVector<int> sequence(int n, int first, int step)
{
    QVector<int> l(n);
    for (int i = 0; i < n; ++i)
        l[i] = first + i * step;
    return l;
}

} // namespace

class TestPingOrder : public QObject
{
    Q_OBJECT
private slots:
    void sameAsExchangeSort_data();
    void sameAsExchangeSort();
};

void TestPingOrder::sameAsExchangeSort_data()
{
    QTest::addColumn<Lists>("lists");
    QTest::newRow("documented 40,-1,15,40") << Lists{{40, -1, 15, 40}};
    QTest::newRow("documented 40,40,15") << Lists{{40, 40, 15}};
    QTest::newRow("empty and one") << Lists{{}, {-1}, {0}};
    for (int n = 1; n <= 7; ++n) {
        const QByteArray name = "every list of " + QByteArray::number(n) + " over -1,0,7,9";
        QTest::newRow(name.constData()) << everyList(n, {-1, 0, 7, 9});
    }
    // Two values make nearly everything a tie, and 2^9 = 512 lists stay cheap.
    QTest::newRow("every list of 9 over 0,1") << everyList(9, {0, 1});
    QTest::newRow("random, many ties") << randomLists(1, 3000, 40, 4, 5);
    QTest::newRow("random, few ties") << randomLists(2, 500, 200, 1000, 10);
    QTest::newRow("random, mostly unmeasured") << randomLists(3, 500, 100, 3, 2);
    QTest::newRow("sorted, reversed, all equal")
        << Lists{sequence(500, 0, 1), sequence(500, 499, -1), QVector<int>(500, 42), QVector<int>(500, -1),
                 sequence(500, 0, 1) << -1 << -1 << 0};
    QTest::newRow("thousands") << (randomLists(4, 3, 5000, 400, 10) << QVector<int>(4000, 7)
                                   << sequence(4000, 3999, -1));
}

void TestPingOrder::sameAsExchangeSort()
{
    QFETCH(Lists, lists);
    for (const QVector<int> &pings : qAsConst(lists)) {
        const QVector<int> got = pingOrder(pings);
        const QVector<int> expected = exchangeOrder(pings);
        // QCOMPARE leaves the function on a mismatch, so the input has to be printed first.
        if (got != expected)
            qWarning() << "pings" << pings;
        QCOMPARE(got, expected);
    }
}

QTEST_APPLESS_MAIN(TestPingOrder)
#include "tst_pingorder.moc"
