/*
 * Feeds XML bodies to VersionDocument::read() and checks its result, the reason for a refusal and
 * the fields it filled in. Limits on size and depth are tested from both sides, with bodies built
 * by the two helpers. Some fields may be filled although the document is refused, so the app
 * version is compared in both cases.
 */
#include "configs/versiondocument.h"

#include <QtTest>

class TestVersionDocument : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
};

namespace {

// The inner text goes in ahead of the fields, so a parser has to get through it before it reaches
// them.
QByteArray document(const QByteArray &inner = QByteArray())
{
    return "<?xml version=\"1.0\"?>\n<root>" + inner
           + "<version>7</version><appver>1.13</appver><appAddress>https://a.example/i.exe</appAddress>"
             "<packageAddress>https://a.example/p.tar.gz</packageAddress></root>\n";
}

// nested(2) gives "<a><a></a></a>".
QByteArray nested(int depth)
{
    return QByteArray(depth, 'x').replace("x", "<a>") + QByteArray(depth, 'x').replace("x", "</a>");
}

} // namespace

void TestVersionDocument::read_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("refusal");      // part of the reason; empty: read
    QTest::addColumn<QString>("appVersion");   // as read, also when refused
    QTest::newRow("service document") << document() << "" << "1.13";
    // The root element takes one level itself, so kMaxDepth - 1 inner levels just fit.
    QTest::newRow("nested to the depth limit") << document(nested(VersionDocument::kMaxDepth - 1)) << "" << "1.13";
    QTest::newRow("nested past the depth limit") << document(nested(VersionDocument::kMaxDepth)) << "deeper than" << "";
    // 20000 tags of 3 bytes are 60000 bytes and fail on depth; the next row's 150000 bytes fail on
    // size, which is therefore checked first.
    QTest::newRow("20000 levels within the size") << QByteArray(20000, 'x').replace("x", "<a>") << "deeper than" << "";
    QTest::newRow("50000 levels") << QByteArray(50000, 'x').replace("x", "<a>") << "larger than" << "";
    QTest::newRow("past the size with blanks") << document(QByteArray(VersionDocument::kMaxBytes, ' ')) << "larger than" << "";
    // mid(22) cuts off the XML declaration and its newline. The entity is never used: the document
    // type alone is refused.
    QTest::newRow("entities") << "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"1.13\">]>" + document().mid(22)
                              << "document type" << "";
    QTest::newRow("not XML") << QByteArray("<html><body>502") << "" << "";
    QTest::newRow("appAddress missing keeps appver")
        << QByteArray("<r><version>7</version><appver>1.13</appver></r>") << "missing or repeated" << "1.13";
    QTest::newRow("version twice") << QByteArray("<r><version>7</version><version>8</version><appver>1</appver></r>")
                                   << "missing or repeated" << "";
}

void TestVersionDocument::read()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, refusal);
    QFETCH(QString, appVersion);
    VersionDocument::Fields fields;
    QString why;
    const bool ok = VersionDocument::read(body, &fields, &why);
    // This row has an empty refusal but must fail, so it is recognized by its body.
    if (refusal.isEmpty() && body.startsWith("<html")) {
        QVERIFY(!ok && !why.isEmpty());   // Qt's own wording
    } else {
        QCOMPARE(ok, refusal.isEmpty());
        QVERIFY2(why.contains(refusal), qPrintable(why));
    }
    QCOMPARE(fields.appVersion, appVersion);
    if (ok) {
        QCOMPARE(fields.version, QStringLiteral("7"));
        QCOMPARE(fields.appAddress, QStringLiteral("https://a.example/i.exe"));
        QVERIFY(fields.hasPackageAddress);
    }
}

QTEST_APPLESS_MAIN(TestVersionDocument)
#include "tst_versiondocument.moc"
