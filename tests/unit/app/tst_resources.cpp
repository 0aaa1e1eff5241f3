// Every ":/" path the windows name must be in the bundle, load, and have the
// size the layouts were drawn for.
#include "app/appfonts.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QtTest>

// Reads the resources linked into the test program and opens no window. Images are checked one
// path to a row, so a failure names its picture; flags and font faces are gone through in loops,
// which stop at the first failure.
class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void images_data();
    void images();
    void trayIconsHoldSeveralSizes_data();
    void trayIconsHoldSeveralSizes();
    void flags();
    void fontRegistered();
};

void TestResources::images_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size"); // invalid: any size

    // A default QSize is (-1, -1) and therefore invalid, which images() takes to mean that no size
    // is fixed.
    const QSize any;
    QTest::newRow("title bar") << ":/Images/titleBar.png" << QSize(345, 54);
    // The name serves as row title and as file name: titleClose becomes :/Images/titleClose.png.
    for (const char *b : {"titleSettings", "titleMinimize", "titleClose"})
        QTest::newRow(b) << QStringLiteral(":/Images/%1.png").arg(QLatin1String(b)) << QSize(23, 23);
    // As wide as the window, 344, while the title bar and the chart have the 345 of the widgets
    // inside it.
    QTest::newRow("background") << ":/Images/background.png" << QSize(344, 580);
    for (const char *b : {"backgroundConnectButton", "backgroundConnectButtonPressed", "backgroundConnectButtonHover"})
        QTest::newRow(b) << QStringLiteral(":/Images/%1.png").arg(QLatin1String(b)) << QSize(285, 59);
    QTest::newRow("select server") << ":/Images/selectServerIcon.png" << QSize(18, 25);
    QTest::newRow("chart") << ":/Images/chart.png" << QSize(345, 166);
    QTest::newRow("lock") << ":/Images/lock.png" << QSize(21, 31);
    for (const char *b : {"time", "key", "topology"})
        QTest::newRow(b) << QStringLiteral(":/Images/%1.png").arg(QLatin1String(b)) << QSize(31, 31);
    QTest::newRow("popup connected") << ":/Images/popupConnected.png" << any;
    QTest::newRow("popup disconnected") << ":/Images/popupDisconnected.png" << any;
    QTest::newRow("server location") << ":/Images/backgroundServerLocation.png" << QSize(344, 40);
    QTest::newRow("refresh") << ":/Images/refresh.png" << QSize(24, 24);
    QTest::newRow("refresh pressed") << ":/Images/refreshPressed.png" << QSize(24, 24);
    for (const char *b : {"sortAZ", "sortZA", "sortEmpty"})
        QTest::newRow(b) << QStringLiteral(":/Images/%1.png").arg(QLatin1String(b)) << any;
    QTest::newRow("star") << ":/Images/star.png" << QSize(14, 13);
    QTest::newRow("star selected") << ":/Images/starSelected.png" << QSize(14, 13);
}

void TestResources::images()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QImage image(path);
    // A missing file and one that cannot be decoded both give a null image, so this covers both.
    QVERIFY2(!image.isNull(), qPrintable(path));
    if (size.isValid())
        QCOMPARE(image.size(), size);
}

void TestResources::trayIconsHoldSeveralSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("start") << ":/icon.ico";
    QTest::newRow("after a tunnel") << ":/icon1.ico";
    QTest::newRow("connected") << ":/icon2.ico";
}

void TestResources::trayIconsHoldSeveralSizes()
{
    QFETCH(QString, path);
    // An .ico file holds several pictures and QImage would load just one, so a reader steps
    // through them.
    QImageReader reader(path);
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QCOMPARE(reader.imageCount(), 7);
    QList<int> widths;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage img = reader.read();
        QVERIFY(!img.isNull());
        QVERIFY(img.hasAlphaChannel());
        widths << img.width();
    }
    // These three have to be among the seven; the other widths are left open.
    QVERIFY(widths.contains(16) && widths.contains(32) && widths.contains(48));
    QVERIFY(!QIcon(path).pixmap(16, 16).isNull());
}

void TestResources::flags()
{
    int count = 0;
    QDirIterator it(QStringLiteral(":/Flags/Images/flags/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const bool sharp = path.endsWith(QLatin1String("@2x.png"));
        // Only plain files count, so a flag present in both variants is counted once.
        count += sharp ? 0 : 1;
        QCOMPARE(QImage(path).size(), sharp ? QSize(64, 64) : QSize(32, 32));
    }
    // A missing folder gives the loop nothing to do and no size check would fail; the count
    // catches that.
    QVERIFY(count >= 249);
    for (const char *code : {"us", "gb", "de", "jp", "br", "za", "nl", "pt"})
        QVERIFY2(QFile::exists(QStringLiteral(":/Flags/Images/flags/%1.png").arg(QLatin1String(code))), code);
}

void TestResources::fontRegistered()
{
    // From the bundle, not from the machine's own fonts.
    for (const char *face : {"Regular", "Semibold", "Bold", "Italic"}) {
        // Gives -1 when the font cannot be loaded; valid ids start at 0.
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/Fonts/OpenSans-%1.ttf").arg(QLatin1String(face)));
        QVERIFY2(id >= 0, face);
        // The list is searched for the exact name, so a face that reported only a family such as
        // "Open Sans Semibold" would fail.
        QVERIFY(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Open Sans")));
    }
    // Comes last, so the loop above tests the files themselves and not what this call has
    // registered.
    registerAppFonts();
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
