#include "log.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using helper::LogLimiter;

class TestLogLimiter : public QObject
{
    Q_OBJECT

private slots:
    void allowance_data();
    void allowance();
    void linesFromManyThreads();
};

void TestLogLimiter::allowance_data()
{
    QTest::addColumn<int>("burst");
    QTest::addColumn<int>("intervalMs");
    // "<uid>@<ms>" each; what becomes of each line: "+<held>" it goes out
    // and counts that many held back before it, "-" it is held back.
    // "flush@<ms>" (and "stop@<ms>": every uid, due or not): the count lines
    // written, "=<uid>:<held> ...", and "/<ms until the next is due>".
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("once-a-second")
        << 1 << 1000 << QStringList{"7@0", "7@10", "7@999", "7@1000", "7@5000", "7@5001"}
        << QStringList{"+0", "-", "-", "+2", "+0", "-"};
    QTest::newRow("burst-then-rate")
        << 3 << 250 << QStringList{"7@0", "7@0", "7@0", "7@0", "7@250", "7@260", "7@500"}
        << QStringList{"+0", "+0", "+0", "-", "+1", "-", "+1"};
    QTest::newRow("per-uid")
        << 1 << 1000 << QStringList{"7@0", "8@0", "7@1", "8@1", "8@2", "7@1000", "8@1000"}
        << QStringList{"+0", "+0", "-", "-", "-", "+1", "+2"};
    // A quiet minute earns the burst again, not more.
    QTest::newRow("refills-to-the-burst")
        << 2 << 100 << QStringList{"7@0", "7@0", "7@0", "7@60000", "7@60000", "7@60000", "7@60100"}
        << QStringList{"+0", "+0", "-", "+1", "+0", "-", "+1"};
    // A uid that stops after its burst still has its held lines counted,
    // once it may write a line again, in a line of their own.
    QTest::newRow("quiet-uid-counted")
        << 2 << 100 << QStringList{"7@0", "7@0", "7@0", "7@0", "flush@50", "flush@100", "7@100", "7@150", "flush@200"}
        << QStringList{"+0", "+0", "-", "-", "=/50", "=7:2/-1", "-", "-", "=7:2/-1"};
    // The count takes the uid's allowance like any line of its own.
    QTest::newRow("count-takes-a-line")
        << 1 << 1000 << QStringList{"7@0", "7@1", "flush@1000", "7@1001", "7@2000"}
        << QStringList{"+0", "-", "=7:1/-1", "-", "+1"};
    QTest::newRow("count-per-uid")
        << 1 << 1000 << QStringList{"7@0", "7@1", "8@500", "8@501", "9@502", "flush@1000", "flush@1500"}
        << QStringList{"+0", "-", "+0", "-", "+0", "=7:1/500", "=8:1/-1"};
    // A helper that stops writes every count still held back.
    QTest::newRow("stop-counts-all")
        << 1 << 1000 << QStringList{"7@0", "7@0", "8@0", "8@0", "stop@10", "flush@10000"}
        << QStringList{"+0", "-", "+0", "-", "=7:1 8:1/-1", "=/-1"};
}

void TestLogLimiter::allowance()
{
    QFETCH(int, burst);
    QFETCH(int, intervalMs);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    LogLimiter limiter(burst, intervalMs, QStringLiteral("of the test"));
    QStringList got;
    for (const QString &l : lines) {
        const QStringList parts = l.split('@');
        if (parts[0] == "flush" || parts[0] == "stop") {
            qint64 next = 0;
            auto counts = limiter.takeCounts(parts[1].toLongLong(), parts[0] == "stop", &next);
            std::sort(counts.begin(), counts.end());
            QStringList written;
            for (const auto &c : counts)
                written << QStringLiteral("%1:%2").arg(c.first).arg(c.second);
            got << "=" + written.join(' ') + "/" + QString::number(next);
            continue;
        }
        int held = -1;
        got << (limiter.pass(uid_t(parts[0].toUInt()), parts[1].toLongLong(), &held) ? "+" + QString::number(held)
                                                                                       : QStringLiteral("-"));
    }
    QCOMPARE(got, expected);
}

void TestLogLimiter::linesFromManyThreads()
{
    // The command worker and the main loop log for the same uid at once,
    // and flush while the other logs: the burst goes out once, and every
    // line held back is counted once, in a count line or the next line.
    constexpr int kBurst = 64, kThreads = 8, kLines = 2000;
    LogLimiter limiter(kBurst, 250, QStringLiteral("of the test"));
    std::atomic<int> out {0};
    std::atomic<bool> done {false};
    int counted = 0;
    std::thread flusher([&] {
        while (!done) {
            qint64 next = 0;
            for (const auto &c : limiter.takeCounts(0, true, &next))
                counted += c.second;
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kLines; ++i) {
                int held = 0;
                out += limiter.pass(1000, 0, &held);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    done = true;
    flusher.join();
    QCOMPARE(out.load(), kBurst);
    int held = 0;
    QVERIFY(limiter.pass(1000, 250, &held));
    QCOMPARE(counted + held, kThreads * kLines - kBurst);
}

QTEST_GUILESS_MAIN(TestLogLimiter)
#include "tst_loglimiter.moc"
