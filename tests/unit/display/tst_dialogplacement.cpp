/*
 * Checks the arithmetic that places a dialog over its parent inside a screen's available area, and
 * the rule for when a frame counts as on screen. Both work on plain rectangles from data tables,
 * so no window is opened. Each computed position is also handed to the on-screen check, which ties
 * the two functions to the same treatment of oversized dialogs.
 */
#include "display/dialogplacement.h"

#include <QtTest>

class TestDialogPlacement : public QObject
{
    Q_OBJECT
private slots:
    void position_data();
    void position();
    void frameOnScreen_data();
    void frameOnScreen();
};

void TestDialogPlacement::position_data()
{
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QRect>("parent");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("expected");

    const QRect screen(0, 0, 1280, 1024);
    // Centring adds half the size difference to the parent's corner: x = 400 + (344 - 400) / 2 =
    // 372 and y = 200 + (634 - 300) / 2 = 367.
    const QSize box(400, 300);
    // The main window's frame, 344 x 634.
    QTest::newRow("centred on the window") << box << QRect(400, 200, 344, 634) << screen << QPoint(372, 367);
    // The halves are -28.5 and 166.5, cut towards zero to -28 and 166. Rounding down would give x
    // = 371 instead of 372.
    QTest::newRow("odd difference truncates") << QSize(401, 301) << QRect(400, 200, 344, 634) << screen
                                              << QPoint(372, 366);
    QTest::newRow("window at the left edge") << box << QRect(0, 200, 344, 634) << screen << QPoint(0, 367);
    // Centring gives x = 908, whose right side would pass the screen, so x is pulled back to 1280
    // - 400 = 880.
    QTest::newRow("window at the right edge") << box << QRect(936, 200, 344, 634) << screen << QPoint(880, 367);
    // Centring gives y = 17, which lies under the panel; the limit is the available area's top,
    // 30, and not zero.
    QTest::newRow("window above the top, panel there") << box << QRect(400, -150, 344, 634)
                                                       << QRect(0, 30, 1280, 994) << QPoint(372, 30);
    QTest::newRow("window half below the bottom") << box << QRect(400, 700, 344, 634) << screen
                                                  << QPoint(372, 724);
    QTest::newRow("window dragged off to the left") << box << QRect(-300, 200, 344, 634) << screen
                                                    << QPoint(0, 367);
    // At 2x a 1280 x 1024 screen is 640 x 512 pixels.
    QTest::newRow("taller than the screen: top visible") << QSize(420, 700) << QRect(100, 0, 344, 634)
                                                         << QRect(0, 0, 640, 512) << QPoint(62, 0);
    // Centring gives x = -128, and fitting the right side would need 640 - 800 = -160. The left
    // and top limits have to win over the right and bottom ones.
    QTest::newRow("larger than the screen both ways") << QSize(800, 700) << QRect(100, 0, 344, 634)
                                                      << QRect(0, 0, 640, 512) << QPoint(0, 0);
    QTest::newRow("larger, on a screen with a panel on the left") << QSize(800, 700) << QRect(100, 0, 344, 634)
                                                                  << QRect(48, 0, 592, 512) << QPoint(48, 0);
    // A second screen right of the first, and one left of the origin.
    QTest::newRow("second screen") << box << QRect(1300, 100, 344, 634) << QRect(1280, 0, 1920, 1080)
                                   << QPoint(1280, 267);
    QTest::newRow("second screen, window at its right edge") << box << QRect(2900, 100, 344, 634)
                                                             << QRect(1280, 0, 1920, 1080) << QPoint(2800, 267);
    // Negative coordinates are valid here: -1200 - 28 = -1228 lies inside the area, so nothing is
    // clamped to zero.
    QTest::newRow("screen left of the origin") << box << QRect(-1200, 500, 344, 634)
                                               << QRect(-1920, 0, 1920, 1080) << QPoint(-1228, 667);
    QTest::newRow("screen above the origin, larger dialog") << QSize(800, 900) << QRect(0, -700, 344, 634)
                                                            << QRect(0, -768, 1024, 768) << QPoint(0, -768);
    // No window to centre on (hidden in the tray): the middle of the screen.
    QTest::newRow("no parent") << box << QRect() << screen << QPoint(440, 362);
    // The middle is counted from the area's own corner: 1280 + (1920 - 400) / 2 = 2040.
    QTest::newRow("no parent, second screen") << box << QRect() << QRect(1280, 0, 1920, 1080)
                                              << QPoint(2040, 390);
    QTest::newRow("no parent, larger than the screen") << QSize(700, 600) << QRect() << QRect(0, 0, 640, 512)
                                                       << QPoint(0, 0);
}

void TestDialogPlacement::position()
{
    QFETCH(QSize, dialog);
    QFETCH(QRect, parent);
    QFETCH(QRect, available);
    QFETCH(QPoint, expected);

    // Where the dialog was before does not matter, only its size.
    for (const QPoint from : {QPoint(0, 0), QPoint(-5000, 9000)}) {
        const QPoint p = display::dialogPosition(QRect(from, dialog), parent, available);
        QCOMPARE(p, expected);
        const QRect placed(p, dialog);
        // This must hold for oversized dialogs too, so frameOnScreen has to accept a frame that
        // overflows only to the right or bottom.
        QVERIFY(display::frameOnScreen(placed, available));
        // Inside the area wherever it fits; else its top-left is.
        if (dialog.width() <= available.width())
            QVERIFY(placed.left() >= available.left() && placed.right() <= available.right());
        else
            QCOMPARE(placed.left(), available.left());
        // Height is judged apart from width: a 420 x 700 dialog on 640 x 512 fits across but not
        // down.
        if (dialog.height() <= available.height())
            QVERIFY(placed.top() >= available.top() && placed.bottom() <= available.bottom());
        else
            QCOMPARE(placed.top(), available.top());
    }
}

void TestDialogPlacement::frameOnScreen_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<bool>("onScreen");

    // On a 640 x 512 area at 100, 50.
    QTest::newRow("inside") << QRect(200, 100, 300, 200) << true;
    QTest::newRow("touching every edge") << QRect(100, 50, 640, 512) << true;
    // QRect's right() is left + width - 1, so the area ends at 739 and this frame at 441 + 300 - 1
    // = 740.
    QTest::newRow("one pixel past the right") << QRect(441, 100, 300, 200) << false;
    QTest::newRow("one pixel past the bottom") << QRect(200, 363, 300, 200) << false;
    QTest::newRow("title bar above the top") << QRect(200, 40, 300, 200) << false;
    QTest::newRow("left of the area") << QRect(99, 100, 300, 200) << false;
    QTest::newRow("taller, top at the edge") << QRect(200, 50, 300, 700) << true;
    // A frame taller than the area passes only with its top exactly at the area's top, 50; at 60
    // it wastes visible height.
    QTest::newRow("taller, top below the edge") << QRect(200, 60, 300, 700) << false;
    QTest::newRow("wider, left at the edge") << QRect(100, 100, 800, 200) << true;
    QTest::newRow("wider, left past the edge") << QRect(90, 100, 800, 200) << false;
}

void TestDialogPlacement::frameOnScreen()
{
    QFETCH(QRect, frame);
    QFETCH(bool, onScreen);
    // The rows' numbers are worked out for this area, so the two must change together.
    QCOMPARE(display::frameOnScreen(frame, QRect(100, 50, 640, 512)), onScreen);
}

QTEST_APPLESS_MAIN(TestDialogPlacement)
#include "tst_dialogplacement.moc"
