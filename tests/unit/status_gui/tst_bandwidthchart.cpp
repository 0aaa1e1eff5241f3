#include "status/gui/bandwidthchart.h"

#include <QtTest>

// The chart with a clock the test sets.
class ClockedChart : public BandwidthChart
{
public:
    qint64 now = 0;
    qint64 clockMs() const override { return now; }

    // Cumulative counts as a connection would report them once a second.
    void feed(qint64 fromMs, qint64 toMs, const std::function<quint64(qint64)> &bytesInAt)
    {
        for (qint64 t = fromMs; t <= toMs; t += 1000) {
            now = t;
            onStatisticsUpdated(bytesInAt(t), 0);
        }
    }
};

class TestBandwidthChart : public QObject
{
    Q_OBJECT
private slots:
    void scaleAndBar_data();
    void scaleAndBar();
    void lastFiftyBucketsAfter26Minutes();
    void statisticsOutsideAConnectionChangeNothing();
    void paintShowsBarsAndSurvivesBackToBackPaints();
    void ratesAverageSinceTheLastPaint();
};

void TestBandwidthChart::scaleAndBar_data()
{
    QTest::addColumn<qint64>("untilMs");
    QTest::addColumn<quint64>("bytesPerSecond");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("barHeight");

    // 8 Mbps for more than 10 s: scale int(8 + 1) = 9, bar int(8 / 9 * 140).
    QTest::newRow("1 MB/s for 12 s") << qint64(12000) << quint64(1000000) << 9 << 124;
    // Exactly 10 s is not older than 10 s: the scale stays.
    QTest::newRow("1 MB/s for 10 s") << qint64(10000) << quint64(1000000) << 1 << 1120;
    // A young bucket never raises the scale, however fast; its bar is clipped.
    QTest::newRow("1 GB/s for 5 s") << qint64(5000) << quint64(1000000000) << 1 << 1120000;
    QTest::newRow("125 kB/s for 20 s") << qint64(20000) << quint64(125000) << 2 << 70;
}

void TestBandwidthChart::scaleAndBar()
{
    QFETCH(qint64, untilMs);
    QFETCH(quint64, bytesPerSecond);
    QFETCH(int, scale);
    QFETCH(int, barHeight);

    ClockedChart chart;
    chart.resize(345, 166);
    chart.onConnected();
    chart.feed(1000, untilMs, [&](qint64 t) { return quint64(t / 1000) * bytesPerSecond; });

    QCOMPARE(chart.buckets().size(), 1);
    QCOMPARE(chart.updateScale(), scale);
    const QVector<QRect> bars = chart.barRects();
    QCOMPARE(bars.size(), 1);
    QCOMPARE(bars[0].height(), barHeight);
    QCOMPARE(bars[0].left(), 0);
    QCOMPARE(bars[0].right(), 5);
    QCOMPARE(bars[0].bottom(), chart.height() - 2);
}

void TestBandwidthChart::lastFiftyBucketsAfter26Minutes()
{
    ClockedChart chart;
    chart.resize(345, 166);
    chart.onConnected();
    // Each 30 s bucket runs at its own rate (bucket i at (i + 1) * 10 kB/s),
    // so every bar tells which bucket it was drawn from.
    quint64 total = 0;
    chart.now = 0;
    chart.onStatisticsUpdated(0, 0);
    for (qint64 t = 1000; t <= 26 * 60 * 1000; t += 1000) {
        total += quint64((t - 1) / 30000 + 1) * 10000;
        chart.now = t;
        chart.onStatisticsUpdated(total / 2, total - total / 2);
    }
    QCOMPARE(chart.buckets().size(), 53);

    const int scale = chart.updateScale();
    const QVector<QRect> bars = chart.barRects();
    QCOMPARE(bars.size(), 50);
    for (int k = 0; k < 50; ++k) {
        const BandwidthSample &s = chart.buckets().at(3 + k); // buckets 4 to 53
        QCOMPARE(bars[k].left(), 7 * k);
        QCOMPARE(bars[k].height(), int(BandwidthChart::sampleRate(s) / scale * 140));
    }
    // Bucket 1 at 10 kB/s and bucket 4 at 40 kB/s differ, so the window moved.
    QVERIFY(bars[0].height() > int(BandwidthChart::sampleRate(chart.buckets().at(0)) / scale * 140));
}

void TestBandwidthChart::statisticsOutsideAConnectionChangeNothing()
{
    ClockedChart chart;
    chart.now = 20000;
    chart.onStatisticsUpdated(5000000, 5000000);
    QVERIFY(chart.buckets().isEmpty());
    QCOMPARE(chart.updateScale(), 1);

    chart.onConnected();
    chart.feed(1000, 15000, [](qint64 t) { return quint64(t) * 1000; });
    QVERIFY(chart.updateScale() > 1);
    chart.onDisconnected();
    QVERIFY(!chart.isRunning());
    QCOMPARE(chart.chartScale(), 1);
    chart.now = 40000;
    chart.onStatisticsUpdated(90000000, 0);
    QVERIFY(chart.buckets().isEmpty());
    QVERIFY(chart.barRects().isEmpty());
}

void TestBandwidthChart::paintShowsBarsAndSurvivesBackToBackPaints()
{
    ClockedChart chart;
    chart.resize(345, 166);
    const QImage idle = chart.grab().toImage();

    chart.onConnected();
    chart.feed(1000, 12000, [](qint64 t) { return quint64(t) * 1000; });
    const QImage first = chart.grab().toImage();
    // Same clock reading again: no time has passed since the last paint.
    const QImage second = chart.grab().toImage();
    QVERIFY(!second.isNull());

    const QRect bar = chart.barRects().value(0);
    QVERIFY(bar.height() > 10);
    const QPoint inside(bar.center().x(), chart.height() - 5);
    QVERIFY(first.pixel(inside) != idle.pixel(inside));
}

void TestBandwidthChart::ratesAverageSinceTheLastPaint()
{
    ClockedChart chart;
    chart.resize(345, 166);
    chart.onConnected();
    // 1 MB/s down and 250 kB/s up for 4 s: the first paint averages over
    // the whole time since the connection came up.
    for (qint64 t = 1000; t <= 4000; t += 1000) {
        chart.now = t;
        chart.onStatisticsUpdated(quint64(t) * 1000, quint64(t) * 250);
    }
    chart.grab();
    QCOMPARE(chart.downloadRateShown(), 8.0);
    QCOMPARE(chart.uploadRateShown(), 2.0);

    // A second paint in the same millisecond keeps the rates instead of
    // dividing by zero or dropping to nothing.
    chart.grab();
    QCOMPARE(chart.downloadRateShown(), 8.0);

    // Then only what came since the last paint counts: 1 MB in 2 s.
    chart.now = 6000;
    chart.onStatisticsUpdated(5000000, 1000000);
    chart.grab();
    QCOMPARE(chart.downloadRateShown(), 4.0);
    QCOMPARE(chart.uploadRateShown(), 0.0);
}

QTEST_MAIN(TestBandwidthChart)
#include "tst_bandwidthchart.moc"
