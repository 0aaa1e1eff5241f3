/*
 * Tests renderRoutePrint by feeding it made-up /proc/net/route text and a map of link addresses.
 * Each data row builds its input from kHeader and route, then rowsOf cuts the rendered table back
 * into words for comparison with the expected rows.
 */
#include "platform/linux/routerows.h"

#include <QtTest>

// Rows of /proc/net/route rendered as the route tool's table: the kill
// switch reads the rows by splitting at blanks, so every column must stay
// a word of its own.
class TestRoutePrint : public QObject
{
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
};

namespace {

const QByteArray kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Addresses and mask are hex words as a little-endian kernel prints them, lowest byte first:
// 0102000A reads backwards as 0A.00.02.01, which is 10.0.2.1. Flags are hex too, but the metric is
// decimal.
QByteArray route(const char *iface, const char *dest, const char *gateway, const char *flags, const char *metric,
                 const char *mask = "00000000")
{
    return QByteArray(iface) + '\t' + dest + '\t' + gateway + '\t' + flags + "\t0\t0\t" + metric + '\t' + mask
           + "\t0\t0\t0\n";
}

// The table's route rows, each split at blanks.
QList<QStringList> rowsOf(const QByteArray &table)
{
    QList<QStringList> rows;
    for (const QByteArray &line : table.split('\n')) {
        const QString text = QString::fromLatin1(line).trimmed();
        // Headings do not begin with this address and fall away. Skipping empty parts makes the
        // padding width irrelevant, yet two columns that run together give four words instead of
        // five and fail the comparison.
        if (text.startsWith(QLatin1String("0.0.0.0")))
            rows << text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return rows;
}

} // namespace

void TestRoutePrint::rows_data()
{
    QTest::addColumn<QByteArray>("procNetRoute");
    QTest::addColumn<QList<QStringList>>("rows");
    auto row = [](const char *gw, const char *ifaddr, const char *metric) {
        return QStringList{"0.0.0.0", "0.0.0.0", gw, ifaddr, metric};
    };
    QTest::newRow("gateway route") << kHeader + route("eth0", "00000000", "0102000A", "0003", "100")
                                   << QList<QStringList>{row("10.0.2.1", "10.0.2.15", "100")};
    QTest::newRow("6-digit metric") << kHeader + route("eth0", "00000000", "0102000A", "0003", "999999")
                                    << QList<QStringList>{row("10.0.2.1", "10.0.2.15", "999999")};
    QTest::newRow("7-digit metric") << kHeader + route("eth0", "00000000", "0102000A", "0003", "1000000")
                                    << QList<QStringList>{row("10.0.2.1", "10.0.2.15", "1000000")};
    // 4294967295 is the largest 32-bit metric, and both addresses take the full 15 characters, so
    // every padded column is at its tightest.
    QTest::newRow("largest metric, widest address")
        << kHeader + route("wide", "00000000", "FFFFFFFE", "0003", "4294967295")
        << QList<QStringList>{row("254.255.255.255", "255.255.255.254", "4294967295")};
    QTest::newRow("unknown link") << kHeader + route("gone0", "00000000", "0102000A", "0003", "5")
                                  << QList<QStringList>{row("10.0.2.1", "0.0.0.0", "5")};
    QTest::newRow("only default routes")
        << kHeader + route("eth0", "0002000A", "00000000", "0001", "100", "00FFFFFF")
               + route("eth0", "00000000", "0102000A", "0003", "100")
        << QList<QStringList>{row("10.0.2.1", "10.0.2.15", "100")};
    // Flag bit 1 means up, 2 gateway and 200 reject. 0002 lacks the up bit, and 0203 is up but
    // rejects.
    QTest::newRow("down and reject routes left out")
        << kHeader + route("eth0", "00000000", "0102000A", "0002", "1") + route("eth0", "00000000", "0102000A", "0203", "2")
        << QList<QStringList>{};
    // The three rows fail in different ways: too few fields, a gateway that is not hex, and a
    // negative metric.
    QTest::newRow("malformed rows left out")
        << kHeader + "eth0\t00000000\t0102000A\n" + route("eth0", "00000000", "zz02000A", "0003", "1")
               + route("eth0", "00000000", "0102000A", "0003", "-1")
        << QList<QStringList>{};
}

void TestRoutePrint::rows()
{
    QFETCH(QByteArray, procNetRoute);
    QFETCH(QList<QStringList>, rows);
    const QHash<QString, QString> addresses{{QStringLiteral("eth0"), QStringLiteral("10.0.2.15")},
                                            {QStringLiteral("wide"), QStringLiteral("255.255.255.254")}};
    QCOMPARE(rowsOf(platform::renderRoutePrint(procNetRoute, addresses)), rows);
}

// No application object is needed, since the renderer gets all its input as arguments.
QTEST_APPLESS_MAIN(TestRoutePrint)
#include "tst_routeprint.moc"
