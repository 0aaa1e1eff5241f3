// The art the windows show, at the scale the test runs with (ctest runs it
// at QT_SCALE_FACTOR 2 and 1): at 2x every picture comes from its @2x
// rendering, one image pixel per device pixel; at 1x exactly as before,
// from the 1x file.
#include "app/captionwidget.h"
#include "app/connectwidget.h"
#include "app/popupwidgets.h"
#include "app/splashwidget.h"
#include "display/gui/art.h"
#include "servers/gui/customitemdelegate.h"
#include "servers/gui/selectserverwidget.h"
#include "servers/serversmodel.h"
#include "support/testenv.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Compares what the widgets paint, or hand out as icons, with pixmaps loaded straight from the
// bundled picture files. The expectation in each painting test comes from expectedPixmap(), which
// picks the file by ratio() and feeds maxChannelDifference(). The rows of the _data functions name
// a window kind that makeWindow() builds afresh for each row, so no widget state passes from one
// row to the next. initTestCase() has to succeed first: it isolates the settings and proves that
// the requested scale is really in force.
class TestHiDpiArt : public QObject
{
    Q_OBJECT
public:
    // QTEST_MAIN calls this before it constructs the application object. High-DPI settings made
    // after that point would come too late to change the ratio.
    static void initMain() { display::enableHighDpi(); }

private slots:
    void initTestCase();
    void everyPictureHasItsSharpRendering();
    void windowsPaintTheScreensRendering_data();
    void windowsPaintTheScreensRendering();
    void iconsAtTheScreensRatio_data();
    void iconsAtTheScreensRatio();
    void delegatePaintsFlagAndStarAtTheScreensRatio_data();
    void delegatePaintsFlagAndStarAtTheScreensRatio();

private:
    qreal ratio() const { return qApp->devicePixelRatio(); }
    // The file a screen of this test's ratio must show for `path`.
    QString expectedSource(const QString &path) const
    {
        // Any ratio above 1 selects the double-size file, while expectedPixmap() tags it with the
        // exact ratio. The two agree only at 1 and 2, so a run at 1.5 would expect pictures of the
        // wrong size.
        return ratio() > 1 ? display::artPath2x(path) : path;
    }
    QPixmap expectedPixmap(const QString &path) const
    {
        QPixmap p(expectedSource(path));
        // With the ratio set, drawing covers the picture's 1x size: at 2x a star of 28 x 26 image
        // pixels covers 14 x 13 widget pixels.
        p.setDevicePixelRatio(ratio());
        return p;
    }
    // QTemporaryDir deletes its folder when destroyed, so it is a member in order to last through
    // all the test functions.
    QTemporaryDir settingsDir;
};

// Largest difference of one colour channel between two images of one size.
static int maxChannelDifference(const QImage &a, const QImage &b)
{
    // One known 32-bit format lets the rows be read as QRgb, whatever format the inputs have.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // 256 is one more than two channels can differ, so images of different sizes fail whatever
    // limit the caller sets.
    if (x.size() != y.size())
        return 256;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // Only the worst channel counts, and alpha is left out: (10, 20, 30) against (12, 20,
            // 27) gives 3.
            worst = qMax(worst, qAbs(qRed(p[col]) - qRed(q[col])));
            worst = qMax(worst, qAbs(qGreen(p[col]) - qGreen(q[col])));
            worst = qMax(worst, qAbs(qBlue(p[col]) - qBlue(q[col])));
        }
    }
    return worst;
}

// Mean difference per channel (premultiplied, with alpha), 0 to 255.
static double meanDifference(const QImage &a, const QImage &b)
{
    // Premultiplied, a fully transparent pixel is 0 in all channels, so colours hidden under it
    // add nothing. Both images must have the same, non-empty size: the rows of y are read with the
    // dimensions of x, and the sum is divided by them. The caller checks this first.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col]))
                + qAbs(qBlue(p[col]) - qBlue(q[col])) + qAbs(qAlpha(p[col]) - qAlpha(q[col]));
    }
    // Averaged over four channels: if only alpha differs, by 40 on every pixel, the result is 10.
    return sum / (4.0 * x.width() * x.height());
}

void TestHiDpiArt::initTestCase()
{
    testenv::isolateSettings(settingsDir);
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    // Without the variable the screen must be at 1x. A failure here stops the run before the other
    // tests compare against the wrong files.
    QCOMPARE(ratio(), scale.isEmpty() ? 1.0 : scale.toDouble());
}

// Each picture of the bundle at twice its size, and nothing else beside it.
void TestHiDpiArt::everyPictureHasItsSharpRendering()
{
    int pictures = 0;
    for (const QString &folder : {QStringLiteral(":/Images"), QStringLiteral(":/Flags/Images/flags")}) {
        const QStringList names = QDir(folder).entryList(QDir::Files);
        for (const QString &name : names) {
            const QString path = folder + QLatin1Char('/') + name;
            if (name.contains(QLatin1String("@2x"))) {
                QVERIFY2(names.contains(QString(name).remove(QStringLiteral("@2x"))), qPrintable(path));
                continue;
            }
            ++pictures;
            const QImage plain(path);
            const QImage sharp(display::artPath2x(path));
            QVERIFY2(!plain.isNull() && !sharp.isNull(), qPrintable(path));
            QCOMPARE(sharp.size(), plain.size() * 2);
            // The same picture: scaled down it is close to the 1x rendering.
            const QImage down = sharp.scaled(plain.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Scaling down does not give exactly the pixels of the 1x file, so the mean may differ
            // by just under 12 of 255. A different picture under the right name should exceed
            // that.
            const double difference = meanDifference(down, plain);
            QVERIFY2(difference < 12, qPrintable(QStringLiteral("%1: %2").arg(path).arg(difference)));
        }
    }
    // A missing or empty folder yields no names and would pass the loop unchecked; this fails if
    // neither folder held a picture.
    QVERIFY(pictures > 0);
}

// One picture where a window shows it: `widget` (an object name, or empty
// for the top-level itself) draws `image` with its top-left at `at`
// (widget pixels); `area` (widget pixels, empty: all of it) holds nothing
// but the picture over what lies behind the widget.
void TestHiDpiArt::windowsPaintTheScreensRendering_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QRect>("area");

    QTest::newRow("title bar") << "caption" << "" << ":/Images/titleBar.png" << QPoint(0, 0) << QRect(0, 0, 260, 54);
    QTest::newRow("splash background") << "splash" << "" << ":/Images/background.png" << QPoint(0, 0)
                                       << QRect(0, 0, 344, 200);
    QTest::newRow("connect panel background") << "connect" << "frame" << ":/Images/background.png" << QPoint(0, 0)
                                              << QRect(0, 0, 344, 25);
    QTest::newRow("connect button") << "connect" << "tbConnect" << ":/Images/backgroundConnectButton.png"
                                    << QPoint(0, 0) << QRect(8, 8, 30, 43);
    QTest::newRow("server button") << "connect" << "tbSelectServer" << ":/Images/backgroundConnectButton.png"
                                   << QPoint(0, 0) << QRect(4, 4, 14, 51);
    QTest::newRow("chart") << "connect" << "widgetChart" << ":/Images/chart.png" << QPoint(0, 0)
                           << QRect(60, 30, 200, 100);
    QTest::newRow("lock") << "connect" << "iconIP" << ":/Images/lock.png" << QPoint(0, 0) << QRect();
    QTest::newRow("time") << "connect" << "iconTime" << ":/Images/time.png" << QPoint(0, 0) << QRect();
    QTest::newRow("key") << "connect" << "iconProtocol" << ":/Images/key.png" << QPoint(0, 0) << QRect();
    QTest::newRow("topology") << "connect" << "iconTopology" << ":/Images/topology.png" << QPoint(0, 0) << QRect();
    QTest::newRow("server location bar") << "servers" << "label" << ":/Images/backgroundServerLocation.png"
                                         << QPoint(0, 0) << QRect(190, 2, 60, 36);
    QTest::newRow("refresh") << "servers" << "tbRefresh" << ":/Images/refresh.png" << QPoint(0, 0) << QRect();
    QTest::newRow("popup connected") << "popup-connected" << "widget" << ":/Images/popupConnected.png"
                                     << QPoint(0, 0) << QRect(0, 0, 52, 52);
    QTest::newRow("popup disconnected") << "popup-disconnected" << "widget" << ":/Images/popupDisconnected.png"
                                        << QPoint(0, 0) << QRect(0, 0, 52, 52);
}

// The caller owns the window, which is not shown yet. An unknown kind returns null. The popups
// keep the size they give themselves, while the others get a fixed one so that the rows' areas
// stay valid.
static std::unique_ptr<QWidget> makeWindow(const QString &kind)
{
    std::unique_ptr<QWidget> w;
    if (kind == QLatin1String("caption")) {
        w = std::make_unique<CaptionWidget>();
        w->resize(345, 54);
    } else if (kind == QLatin1String("splash")) {
        w = std::make_unique<SplashWidget>();
        w->resize(344, 580);
    } else if (kind == QLatin1String("connect")) {
        w = std::make_unique<ConnectWidget>();
        w->resize(344, 580);
    } else if (kind == QLatin1String("servers")) {
        w = std::make_unique<SelectServerWidget>();
        w->resize(344, 580);
    } else if (kind == QLatin1String("popup-connected")) {
        w = std::make_unique<PopupWidgetConnected>();
    } else if (kind == QLatin1String("popup-disconnected")) {
        w = std::make_unique<PopupWidgetDisconnected>();
    }
    return w;
}

void TestHiDpiArt::windowsPaintTheScreensRendering()
{
    QFETCH(QString, window);
    QFETCH(QString, widget);
    QFETCH(QString, image);
    QFETCH(QPoint, at);
    QFETCH(QRect, area);

    const std::unique_ptr<QWidget> top = makeWindow(window);
    QVERIFY(top);
    top->show();
    QVERIFY(QTest::qWaitForWindowExposed(top.get()));
    QWidget *w = widget.isEmpty() ? top.get() : top->findChild<QWidget *>(widget);
    QVERIFY2(w, qPrintable(widget));
    if (area.isEmpty())
        area = w->rect();
    // The grab is taken from the top-level, so the area is moved from the widget's coordinates
    // into the window's.
    const QRect onTop(w->mapTo(top.get(), area.topLeft()), area.size());

    // The area is in widget pixels and the result in device pixels: 260 x 54 gives a 520 x 108
    // pixmap at 2x.
    const QPixmap shot = top->grab(onTop);
    QCOMPARE(shot.devicePixelRatio(), ratio());
    // What lies behind the widget, then the expected rendering drawn over it.
    QPixmap expected = shot;
    if (w != top.get()) {
        // Hiding the widget, and its children with it, lets the second grab catch the background
        // that shows through the picture's transparent parts.
        w->hide();
        expected = top->grab(onTop);
        w->show();
    } else {
        // Nothing lies behind a top-level. Clearing the copied shot keeps its size and ratio but
        // removes its pixels, which would otherwise match themselves wherever the picture paints
        // nothing.
        expected.fill(Qt::black);
    }
    {
        QPainter p(&expected);
        // The pixmap begins at the area's corner, so the picture is shifted back by it: for an
        // area at 8,8 it is drawn at -8,-8. The block ends the painter before the pixmap is read.
        p.drawPixmap(at - area.topLeft(), expectedPixmap(image));
    }
    const int difference = maxChannelDifference(shot.toImage(), expected.toImage());
    // A channel may be off by 3 of 255, which leaves room for rounding when translucent pixels are
    // blended.
    QVERIFY2(difference <= 3, qPrintable(QStringLiteral("%1 differs by %2 from %3")
                                             .arg(image).arg(difference).arg(expectedSource(image))));
}

// Pictures shown through QIcon: the tool buttons and the tray icon.
void TestHiDpiArt::iconsAtTheScreensRatio_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("image");

    QTest::newRow("settings") << "caption" << "tbSettings" << ":/Images/titleSettings.png";
    QTest::newRow("minimise") << "caption" << "tbMinimize" << ":/Images/titleMinimize.png";
    QTest::newRow("close") << "caption" << "tbClose" << ":/Images/titleClose.png";
    QTest::newRow("server picker") << "connect" << "tbSelectServer" << ":/Images/selectServerIcon.png";
    // An empty window name marks a row as a tray icon, which the test takes from the file instead
    // of from a button.
    for (const char *tray : {":/icon.ico", ":/icon1.ico", ":/icon2.ico"})
        QTest::newRow(tray) << "" << "" << tray;
}

void TestHiDpiArt::iconsAtTheScreensRatio()
{
    QFETCH(QString, window);
    QFETCH(QString, button);
    QFETCH(QString, image);

    if (window.isEmpty()) {
        // The tray's sizes come from the multi-size icon file.
        const QPixmap p = QIcon(image).pixmap(QSize(16, 16));
        QCOMPARE(p.devicePixelRatio(), ratio());
        // QIcon returns a smaller pixmap rather than enlarge one, so at 2x this holds only if the
        // icon file has an image of at least 32 x 32.
        QCOMPARE(p.size(), QSize(16, 16) * ratio());
        return;
    }
    const std::unique_ptr<QWidget> top = makeWindow(window);
    auto *b = top->findChild<QToolButton *>(button);
    QVERIFY2(b, qPrintable(button));
    const QImage source = expectedPixmap(image).toImage();
    // The icon is asked for at the plain file's size, in widget pixels; the pixmap that comes back
    // must have the device pixels of the expected file.
    const QPixmap shown = b->icon().pixmap(QImage(image).size());
    QCOMPARE(shown.devicePixelRatio(), ratio());
    QCOMPARE(shown.size(), source.size());
    // Nothing is scaled or blended on this path, so the colours must match exactly.
    QCOMPARE(maxChannelDifference(shown.toImage(), source), 0);
}

void TestHiDpiArt::delegatePaintsFlagAndStarAtTheScreensRatio_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("favorite");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QRect>("place");

    // The flag at x 29 centred on a 49 px row, the star at x 100.
    QTest::newRow("flag") << 0 << false << ":/Flags/Images/flags/pt.png" << QRect(29, 8, 32, 32);
    // Centred on the row: (49 - 13) / 2 = 18 for the star, while the flag's (49 - 32) / 2 = 8.5 is
    // cut to 8.
    QTest::newRow("star") << 1 << false << ":/Images/star.png" << QRect(100, 18, 14, 13);
    QTest::newRow("favourite star") << 1 << true << ":/Images/starSelected.png" << QRect(100, 18, 14, 13);
}

void TestHiDpiArt::delegatePaintsFlagAndStarAtTheScreensRatio()
{
    QFETCH(int, column);
    QFETCH(bool, favorite);
    QFETCH(QString, image);
    QFETCH(QRect, place);

    // A plain model with only the roles set below is enough here, so no server list has to be
    // loaded.
    QStandardItemModel rows(1, 2);
    rows.setData(rows.index(0, 0), QString());
    rows.setData(rows.index(0, 0), QStringLiteral("PT"), ServersModel::CountryCodeRole);
    rows.setData(rows.index(0, 1), QString());
    rows.setData(rows.index(0, 1), favorite, ServersModel::FavoriteRole);
    CustomItemDelegate delegate;

    // A cell on a device of the screen's ratio, as the table's viewport is.
    QImage cell(QSize(200, 49) * ratio(), QImage::Format_ARGB32);
    // The painter now works in widget pixels on an image of 400 x 98 device pixels at 2x. The
    // image is not filled, so the match depends on the delegate painting the background too.
    cell.setDevicePixelRatio(ratio());
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 49);
    // The row is neither selected nor hovered, which is the state the background colour expected
    // below belongs to.
    option.state = QStyle::State_Enabled;
    {
        QPainter p(&cell);
        delegate.paint(&p, option, rows.index(0, column));
    }
    QImage expected(place.size() * ratio(), QImage::Format_ARGB32);
    expected.setDevicePixelRatio(ratio());
    expected.fill(QColor(44, 1, 1));
    {
        QPainter p(&expected);
        p.drawPixmap(0, 0, expectedPixmap(image));
    }
    // QImage::copy() counts device pixels and ignores the ratio, so the place is scaled by hand:
    // the star's 100,18 14 x 13 becomes 200,36 28 x 26 at 2x.
    const QRect device(place.topLeft() * ratio(), place.size() * ratio());
    QCOMPARE(maxChannelDifference(cell.copy(device), expected), 0);
}

QTEST_MAIN(TestHiDpiArt)
#include "tst_hidpiart.moc"
