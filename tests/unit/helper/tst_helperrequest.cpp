/*
 * Checks decodeRequest, which turns a binary record of fixed size into a request kind and a
 * command line. The records built here hold the kind in their first byte and then UTF-16 units,
 * ended by a zero unit. Good records must give back both values; a wrong size, an unknown kind, no
 * terminator or an unpaired surrogate must fail with an error.
 */
#include "request.h"

#include <QtTest>

using namespace servicerecords;

class TestHelperRequest : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void malformed_data();
    void malformed();
};

// Unit i goes to bytes 1 + 2i and 2 + 2i, low byte first: 0xd83d as the first unit becomes 3d d8.
// The zero fill ends the text as long as a unit is left over; 780 units reach byte 1560 and leave
// none.
static QByteArray record(quint8 kind, const QVector<ushort> &units)
{
    QByteArray r(int(kRequestSize), '\0');
    r[0] = char(kind);
    for (int i = 0; i < units.size(); ++i) {
        r[1 + 2 * i] = char(units[i] & 0xff);
        r[2 + 2 * i] = char(units[i] >> 8);
    }
    return r;
}

static QVector<ushort> units(const QString &s)
{
    QVector<ushort> u;
    for (const QChar c : s)
        u << c.unicode();
    return u;
}

void TestHelperRequest::decodes_data()
{
    QTest::addColumn<QByteArray>("rec");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("execute") << record(1, units("route DELETE 0.0.0.0")) << 1 << "route DELETE 0.0.0.0";
    QTest::newRow("launch") << record(0, units("\"/opt/openvpn.exe\" --config \"/a b.ovpn\""))
                            << 0 << "\"/opt/openvpn.exe\" --config \"/a b.ovpn\"";
    QTest::newRow("empty-line") << record(1, {}) << 1 << QString();
    // The longest text that fits: the kind byte, 779 units and the zero unit make 1 + 780 x 2 =
    // 1561 bytes.
    QTest::newRow("779-units") << record(1, units(QString(779, QLatin1Char('x')))) << 1
                               << QString(779, QLatin1Char('x'));
    QByteArray trailing = record(1, units("route DELETE 0.0.0.0"));
    trailing[int(kRequestSize) - 1] = 'Z';   // bytes after the terminator mean nothing
    QTest::newRow("garbage-after-terminator") << trailing << 1 << "route DELETE 0.0.0.0";
    QTest::newRow("surrogate-pair") << record(1, {0xd83d, 0xde00}) << 1 << QString::fromUtf8("\xf0\x9f\x98\x80");
}

void TestHelperRequest::decodes()
{
    QFETCH(QByteArray, rec);
    QFETCH(int, kind);
    QFETCH(QString, line);
    helper::Request r;
    QString error;
    QVERIFY2(helper::decodeRequest(rec, &r, &error), qPrintable(error));
    QCOMPARE(int(r.kind), kind);
    QCOMPARE(r.commandLine, line);
}

void TestHelperRequest::malformed_data()
{
    QTest::addColumn<QByteArray>("rec");
    const QByteArray ok = record(1, units("route DELETE 0.0.0.0"));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short") << ok.left(1560);
    QTest::newRow("long") << ok + QByteArray(1, '\0');
    QTest::newRow("kind-2") << record(2, units("route DELETE 0.0.0.0"));
    QTest::newRow("kind-255") << record(255, units("route DELETE 0.0.0.0"));
    QTest::newRow("no-terminator") << record(1, units(QString(780, QLatin1Char('x'))));
    // A high surrogate needs a low one right after it; here a letter follows, and in high-at-end
    // the terminator does.
    QTest::newRow("lone-high-surrogate") << record(1, {'a', 0xd800, 'b'});
    QTest::newRow("lone-low-surrogate") << record(1, {0xdc00});
    QTest::newRow("high-at-end") << record(1, {'a', 0xdbff});
}

void TestHelperRequest::malformed()
{
    QFETCH(QByteArray, rec);
    helper::Request r;
    // The preset text shows that a failed decode leaves the caller's command line alone.
    r.commandLine = QStringLiteral("untouched");
    QString error;
    QVERIFY(!helper::decodeRequest(rec, &r, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(r.commandLine, QStringLiteral("untouched"));
}

QTEST_APPLESS_MAIN(TestHelperRequest)
#include "tst_helperrequest.moc"
