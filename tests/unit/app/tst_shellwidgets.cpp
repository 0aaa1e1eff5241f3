/*
 * Checks the parts of the main window without the window itself: the connect panel, the caption,
 * the event filter, the splash panel and the popups. A widget is built alone or in a small host
 * window, given states, keys or mouse events through Qt's normal delivery, and then judged by what
 * is visible, focused or painted. Painted results are read from grabbed images, pixel by pixel.
 * Tests of focus and keys wait until their window is active, because Qt gives no widget the
 * application's focus before that.
 */
#include "app/appignoreeventsfilter.h"
#include "app/captionwidget.h"
#include "app/connectwidget.h"
#include "app/popupwidgets.h"
#include "app/splashwidget.h"
#include "app/toolbuttonconnect.h"
#include "servers/gui/selectserverwidget.h"
#include "settings/serviceendpoints.h"
#include "support/testenv.h"
#include "ui_connectwidget.h"

#include <QDesktopServices>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

// Counts what reaches it past any filter.
class RecordingWidget : public QWidget
{
public:
    // Holds the type of everything Qt delivers, also events the test did not send, so tests look
    // for one type and do not compare the whole list.
    QList<QEvent::Type> seen;
protected:
    bool event(QEvent *e) override
    {
        // Qt asks the event filters before it calls event(), which is why a swallowed event leaves
        // no trace here.
        seen.append(e->type());
        return QWidget::event(e);
    }
};

// Stands in for the browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to be a slot, because QDesktopServices calls its handler by name;
    // moreOpensLookupHomePage() registers it as "open".
    void open(const QUrl &url) { opened.append(url); }
};

class TestShellWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void connectPanelFaces_data();
    void connectPanelFaces();
    void connectPanelFocusFollowsState_data();
    void connectPanelFocusFollowsState();
    void focusedButtonAnswersKeys_data();
    void focusedButtonAnswersKeys();
    void connectPanelStateStrip_data();
    void connectPanelStateStrip();
    void serverTextReachesEveryStateButton();
    void stateButtonTextMovesWhilePressed();
    void captionDragsOnlyWithLeftButton_data();
    void captionDragsOnlyWithLeftButton();
    void captionSettingsOpensBelowButton();
    void ignoreFilter_data();
    void ignoreFilter();
    void splashShowsTwoCentredLines_data();
    void splashShowsTwoCentredLines();
    void popups();
    void moreOpensLookupHomePage();

private:
    // A member, so the directory lasts as long as the test object and is removed together with it.
    QTemporaryDir settingsDir;
};

void TestShellWidgets::initTestCase()
{
    // The server panel reads its filters from the settings.
    testenv::isolateSettings(settingsDir);
}

void TestShellWidgets::connectPanelFaces_data()
{
    QTest::addColumn<int>("state");
    // The complete set for the state: a button not named here has to be hidden.
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("0 idle") << 0 << QStringList{"tbConnect", "tbSelectServer"};
    QTest::newRow("1 connecting") << 1 << QStringList{"tbConnecting", "tbCancelConnecting"};
    QTest::newRow("2 connected") << 2 << QStringList{"tbDisconnect"};
    QTest::newRow("3 disconnecting") << 3 << QStringList{"tbDisconnecting"};
    // Out of range changes nothing: the face before (connected) stays.
    QTest::newRow("4 unknown") << 4 << QStringList{"tbDisconnect"};
    QTest::newRow("-1 unknown") << -1 << QStringList{"tbDisconnect"};
}

void TestShellWidgets::connectPanelFaces()
{
    QFETCH(int, state);
    QFETCH(QStringList, shown);

    ConnectWidget panel;
    panel.show();
    // Takes the panel to connected before the row's state is applied, so that an unknown number
    // has a known face to leave alone. On a new panel the last two rows would find the idle face
    // instead.
    panel.setState(1);
    panel.setState(2);
    panel.setState(state);
    const QStringList buttons{"tbConnect", "tbSelectServer", "tbConnecting", "tbCancelConnecting",
                              "tbDisconnect", "tbDisconnecting"};
    for (const QString &name : buttons) {
        auto *b = panel.findChild<QToolButton *>(name);
        QVERIFY2(b, qPrintable(name));
        // isVisible() is true only if the parents are visible as well, hence the show() above.
        QCOMPARE(b->isVisible(), shown.contains(name));
    }
    // Fresh panel: the idle face.
    ConnectWidget fresh;
    fresh.show();
    QVERIFY(fresh.ui->tbConnect->isVisible() && fresh.ui->tbSelectServer->isVisible());
    QVERIFY(!fresh.ui->tbConnecting->isVisible() && !fresh.ui->tbDisconnect->isVisible());
    QCOMPARE(fresh.ui->tbConnecting->title(), QStringLiteral("Connecting..."));
    QCOMPARE(fresh.ui->tbDisconnecting->title(), QStringLiteral("Disconnecting..."));
    QCOMPARE(fresh.ui->tbConnecting->titleColor(), QColor(74, 38, 0));
    QCOMPARE(fresh.ui->tbConnecting->subtitleColor(), QColor(74, 38, 0));
    QCOMPARE(fresh.ui->tbConnect->subtitleColor(), QColor(255, 224, 224));
}

void TestShellWidgets::connectPanelFocusFollowsState_data()
{
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QString>("focused");

    // From the focused Connect through the states, as the keyboard drives them.
    QTest::newRow("connecting") << QList<int>{1} << "tbCancelConnecting";
    QTest::newRow("connected") << QList<int>{1, 2} << "tbDisconnect";
    QTest::newRow("failed attempt") << QList<int>{1, 0} << "tbConnect";
    // No button is left to press in this state, so the panel itself holds the focus instead of
    // losing it to the control behind it.
    QTest::newRow("disconnecting") << QList<int>{1, 2, 3} << "ConnectWidget";
    // Back in the idle state the focus has to return from the panel to Connect.
    QTest::newRow("disconnected") << QList<int>{1, 2, 3, 0} << "tbConnect";
}

void TestShellWidgets::connectPanelFocusFollowsState()
{
    QFETCH(QList<int>, states);
    QFETCH(QString, focused);

    // A control after the panel, where Qt puts the focus of a hidden face.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *panel = new ConnectWidget;
    // The focused widget is compared by object name, and the table uses this name for the panel
    // itself.
    panel->setObjectName(QStringLiteral("ConnectWidget"));
    layout->addWidget(panel);
    layout->addWidget(new QPushButton(QStringLiteral("next")));
    window.show();
    QApplication::setActiveWindow(&window);
    // QApplication::focusWidget() stays null as long as no window is active, so the wait comes
    // before the focus is set.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    panel->ui->tbConnect->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), panel->ui->tbConnect);

    // No event loop runs between the states, so the focus has to move within setState().
    for (int state : states)
        panel->setState(state);
    // The focus may be nowhere at all, which has to be ruled out before the name is read.
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
}

void TestShellWidgets::focusedButtonAnswersKeys_data()
{
    QTest::addColumn<int>("state");   // the connect panel's
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("pressed");

    // Qt sets this modifier on keys from the number block. Enter there arrives with a modifier and
    // still has to press the button, unlike Enter with Ctrl or Alt.
    const int keypad = Qt::KeypadModifier;
    // Each button the keyboard reaches on the window, with Return, the
    // keypad's Enter and Space, as a dialog's push button answers them.
    const struct { int state; const char *name; } buttons[] = {
        {0, "tbConnect"}, {0, "tbSelectServer"}, {1, "tbCancelConnecting"}, {2, "tbDisconnect"},
        {0, "tbSettings"}, {0, "tbMinimize"}, {0, "tbClose"}, {0, "tbBack"}, {0, "tbRefresh"}};
    // Nine buttons with three keys each make 27 rows, and the two with a modifier below bring them
    // to 29. Buttons outside the connect panel use its idle state.
    for (const auto &b : buttons) {
        QTest::newRow(qPrintable(QStringLiteral("%1, Return").arg(QLatin1String(b.name))))
            << b.state << b.name << int(Qt::Key_Return) << 0 << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, keypad Enter").arg(QLatin1String(b.name))))
            << b.state << b.name << int(Qt::Key_Enter) << keypad << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, Space").arg(QLatin1String(b.name))))
            << b.state << b.name << int(Qt::Key_Space) << 0 << true;
    }
    // With a modifier Enter is left to the shortcuts.
    QTest::newRow("tbCancelConnecting, Ctrl+Return") << 1 << "tbCancelConnecting" << int(Qt::Key_Return)
                                                     << int(Qt::ControlModifier) << false;
    QTest::newRow("tbClose, Alt+Return") << 0 << "tbClose" << int(Qt::Key_Return) << int(Qt::AltModifier) << false;
}

void TestShellWidgets::focusedButtonAnswersKeys()
{
    QFETCH(int, state);
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, pressed);

    // The main window's parts: the caption over the connect panel, and the
    // server panel that takes the connect panel's place when it is open.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    auto *layout = new QVBoxLayout(&window);
    auto *caption = new CaptionWidget;
    caption->setFixedSize(345, 54);
    layout->addWidget(caption);
    auto *panel = new ConnectWidget;
    layout->addWidget(panel);
    // Placed below the connect panel and not in its stead, so one window holds all the buttons
    // visible at once.
    layout->addWidget(new SelectServerWidget);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Has to come before the visibility check: tbCancelConnecting shows only in state 1, and
    // tbDisconnect needs state 2.
    panel->setState(state);

    auto *target = window.findChild<QAbstractButton *>(button);
    QVERIFY(target);
    QVERIFY(target->isVisible());
    // Focus given as if by the Tab key, the way a keyboard user gets there.
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    QSignalSpy clicks(target, &QAbstractButton::clicked);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (pressed) {
        // Polled, because the click may follow the key a little later, after the button has been
        // shown down.
        QTRY_COMPARE(clicks.count(), 1);
    } else {
        // Not pressed, nor about to be: a press shows down at once.
        QVERIFY(!target->isDown());
        // The count alone would not do: a click still on its way shows only in isDown().
        QCOMPARE(clicks.count(), 0);
    }
}

void TestShellWidgets::connectPanelStateStrip_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("background");

    QTest::newRow("connected") << true << "CONNECTED" << QColor(40, 115, 26);
    QTest::newRow("disconnected") << false << "DISCONNECTED" << QColor(93, 5, 5);
}

void TestShellWidgets::connectPanelStateStrip()
{
    QFETCH(bool, connected);
    QFETCH(QString, text);
    QFETCH(QColor, background);

    ConnectWidget panel;
    panel.resize(345, 580);
    // The opposite state first makes the next call a real change, whichever state a new panel
    // starts in.
    panel.setConnected(!connected);
    panel.setConnected(connected);
    QCOMPARE(panel.ui->lblState->text(), text);
    // What is painted, not only the style text: a corner pixel of the strip.
    const QImage strip = panel.ui->lblState->grab().toImage();
    QCOMPARE(QColor(strip.pixel(2, 2)), background);
    // The text itself is white.
    bool white = false;
    // Goes along the middle row and stops at the first pure white pixel. Smoothed edges of the
    // letters do not match, since the comparison is exact.
    for (int x = 0; x < strip.width() && !white; ++x)
        white = strip.pixel(x, strip.height() / 2) == qRgb(255, 255, 255);
    QVERIFY(white);
}

void TestShellWidgets::serverTextReachesEveryStateButton()
{
    ConnectWidget panel;
    panel.setServerText(QStringLiteral("Lisbon, PT"));
    // The faces that are hidden get the text too, so a change of state does not have to set it
    // again.
    for (ToolButtonConnect *b : {panel.ui->tbConnect, panel.ui->tbConnecting, panel.ui->tbDisconnect,
                                 panel.ui->tbDisconnecting})
        QCOMPARE(b->subtitle(), QStringLiteral("Lisbon, PT"));
}

void TestShellWidgets::stateButtonTextMovesWhilePressed()
{
    ToolButtonConnect button;
    // With a plain black face and no border, anything that is not black is text, and nothing but
    // the text can shift.
    button.setStyleSheet(QStringLiteral("QToolButton { background: black; border: none; }"));
    button.resize(226, 59);
    button.setTitle(QStringLiteral("Connect"));
    button.setSubtitle(QStringLiteral("Lisbon, PT"));
    const QImage up = button.grab().toImage();
    button.setDown(true);
    const QImage down = button.grab().toImage();

    // Every pixel drawn while released appears one pixel right and down.
    int textPixels = 0;
    // Stops one short of the last row and column, because x + 1 and y + 1 have to stay inside the
    // second image.
    for (int y = 0; y < up.height() - 1; ++y)
        for (int x = 0; x < up.width() - 1; ++x) {
            // Background is skipped. A text pixel at (50, 20) in the released picture, for
            // example, must have the same colour at (51, 21) in the pressed one.
            if (up.pixel(x, y) == qRgb(0, 0, 0))
                continue;
            ++textPixels;
            QCOMPARE(down.pixel(x + 1, y + 1), up.pixel(x, y));
        }
    // If no text were drawn, the loop would compare nothing and pass; this rules that out.
    QVERIFY(textPixels > 100);
}

void TestShellWidgets::captionDragsOnlyWithLeftButton_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("pressFirst");
    QTest::addColumn<bool>("moves");

    QTest::newRow("left press and drag") << int(Qt::LeftButton) << true << true;
    QTest::newRow("right press and drag") << int(Qt::RightButton) << true << false;
    // As when the button went down over another widget and the pointer was then dragged onto the
    // caption.
    QTest::newRow("left held, no press seen") << int(Qt::LeftButton) << false << false;
}

void TestShellWidgets::captionDragsOnlyWithLeftButton()
{
    QFETCH(int, button);
    QFETCH(bool, pressFirst);
    QFETCH(bool, moves);

    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.resize(344, 634);
    auto *caption = new CaptionWidget(&window);
    caption->setGeometry(0, 0, 345, 54);
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Read back once the window is exposed and not assumed to be (100, 100), as a window manager
    // may place it elsewhere.
    const QPoint start = window.frameGeometry().topLeft();

    const QPoint local(40, 20);
    const Qt::MouseButton b = Qt::MouseButton(button);
    if (pressFirst) {
        // Built by hand so that each row decides whether the caption sees a press. The button
        // appears twice: as the cause of the event and among those held down.
        QMouseEvent press(QEvent::MouseButtonPress, local, caption->mapToGlobal(local), b, b, Qt::NoModifier);
        QApplication::sendEvent(caption, &press);
    }
    const QPoint to = local + QPoint(30, 25);
    // No button causes a move, so that place says NoButton and the held one stands in the next
    // argument. The local point goes from (40, 20) to (70, 45).
    QMouseEvent move(QEvent::MouseMove, to, caption->mapToGlobal(to), Qt::NoButton, b, Qt::NoModifier);
    QApplication::sendEvent(caption, &move);
    // On a release the button is the cause but no longer held, the reverse of the move.
    QMouseEvent release(QEvent::MouseButtonRelease, to, caption->mapToGlobal(to), b, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(caption, &release);

    // The window follows the pointer by the same distance: from (100, 100) it goes to (130, 125),
    // or stays where it was.
    const QPoint expected = moves ? start + QPoint(30, 25) : start;
    QTRY_COMPARE(window.frameGeometry().topLeft(), expected);

    // After the release a move with the button held does nothing.
    QMouseEvent late(QEvent::MouseMove, local, caption->mapToGlobal(local), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(caption, &late);
    QCOMPARE(window.frameGeometry().topLeft(), expected);
}

void TestShellWidgets::captionSettingsOpensBelowButton()
{
    QWidget window(nullptr, Qt::FramelessWindowHint);
    auto *caption = new CaptionWidget(&window);
    caption->setGeometry(0, 0, 345, 54);
    window.move(200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy spy(caption, &CaptionWidget::clickSettings);
    auto *settings = caption->findChild<QToolButton *>(QStringLiteral("tbSettings"));
    QVERIFY(settings);
    QCOMPARE(settings->geometry(), QRect(266, 15, 23, 23));
    QTest::mouseClick(settings, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    // The button's lower left corner in screen coordinates. Its last row inside is 15 + 23 - 1 =
    // 37.
    const QPoint corner = caption->mapToGlobal(QPoint(266, 37));
    QCOMPARE(spy.at(0).at(0).toInt(), corner.x());
    QCOMPARE(spy.at(0).at(1).toInt(), corner.y());

    // A disabled button takes no clicks, so the count stays at the 1 from before.
    caption->setSettingsEnabled(false);
    QTest::mouseClick(settings, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

void TestShellWidgets::ignoreFilter_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("swallowed");

    QTest::newRow("press") << int(QEvent::MouseButtonPress) << true;
    QTest::newRow("release") << int(QEvent::MouseButtonRelease) << true;
    QTest::newRow("double click") << int(QEvent::MouseButtonDblClick) << true;
    QTest::newRow("key press") << int(QEvent::KeyPress) << true;
    QTest::newRow("key release") << int(QEvent::KeyRelease) << true;
    // Moving and entering are let through, so the filter must tell events apart by type and not
    // stop everything from the mouse.
    QTest::newRow("mouse move") << int(QEvent::MouseMove) << false;
    QTest::newRow("enter") << int(QEvent::Enter) << false;
}

void TestShellWidgets::ignoreFilter()
{
    QFETCH(int, type);
    QFETCH(bool, swallowed);

    RecordingWidget target;
    AppIgnoreEventsFilter filter;
    target.installEventFilter(&filter);
    const QEvent::Type t = QEvent::Type(type);
    std::unique_ptr<QEvent> e;
    // The object has to be of the class its type promises, because QWidget casts key and mouse
    // events to QKeyEvent and QMouseEvent before handling them.
    if (t == QEvent::KeyPress || t == QEvent::KeyRelease)
        e.reset(new QKeyEvent(t, Qt::Key_Space, Qt::NoModifier));
    else if (t == QEvent::Enter)
        e.reset(new QEvent(t));
    else
        e.reset(new QMouseEvent(t, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    // sendEvent() delivers at once and does not take ownership, so the same object can be sent
    // again below and is freed by the unique_ptr.
    QApplication::sendEvent(&target, e.get());
    QCOMPARE(!target.seen.contains(t), swallowed);

    // Taken off again, everything arrives.
    target.removeEventFilter(&filter);
    // Without this, a type that was let through the first time would satisfy the last check on its
    // own.
    target.seen.clear();
    QApplication::sendEvent(&target, e.get());
    QVERIFY(target.seen.contains(t));
}

void TestShellWidgets::splashShowsTwoCentredLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("waiting") << "Waiting for\ninternet connection...";
    QTest::newRow("loading") << "Getting list of servers.\nPlease wait...";
}

void TestShellWidgets::splashShowsTwoCentredLines()
{
    QFETCH(QString, text);
    SplashWidget splash;
    QCOMPARE(splash.text(), QStringLiteral("Getting list of servers.\nPlease wait..."));
    splash.setText(text);
    QCOMPARE(splash.text(), text);
    auto *label = splash.findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(label);
    QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
    splash.resize(344, 580); // the window's visible width
    // Two lines, centred both ways, with equal margins around the ink.
    const QImage img = splash.grab().toImage();
    // Starts out null, and uniting a null rectangle with another gives the other. So it grows into
    // the bounds of all bright pixels, which takes light text on a darker ground for granted.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) > 200)
                box |= QRect(x, y, 1, 1);
    // Stands for the label's font when its lines are measured, so a change of font or size there
    // has to be made here too.
    QFont font(QStringLiteral("Open Sans"));
    font.setPixelSize(22);
    const QFontMetrics fm(font);
    // One line's ink is shorter than a line; two lines' is taller.
    QVERIFY2(box.height() > fm.height() && box.height() < fm.height() * 2,
             qPrintable(QString::number(box.height())));
    // The lower margin subtracts 1 because bottom() is the last row inside: ink from row 270 to
    // 309 in 580 rows leaves 270 above and 580 - 1 - 309 = 270 below. Half a line of difference is
    // allowed, since ink does not fill a line evenly.
    QVERIFY(qAbs(box.top() - (img.height() - 1 - box.bottom())) <= fm.height() / 2);
    QVERIFY(qAbs(box.left() - (img.width() - 1 - box.right())) <= 3);
}

void TestShellWidgets::popups()
{
    PopupWidgetConnected connected;
    PopupWidgetDisconnected disconnected;
    // A new popup names a default place until setLocation() replaces it.
    QCOMPARE(connected.connectedToText(), QStringLiteral("Connected to Portugal"));
    connected.setLocation(QStringLiteral("Lisbon"));
    QCOMPARE(connected.connectedToText(), QStringLiteral("Connected to Lisbon"));
    for (QWidget *w : {static_cast<QWidget *>(&connected), static_cast<QWidget *>(&disconnected)}) {
        // The same size that tst_mainwindow.cpp uses to check where a popup is placed.
        QCOMPARE(w->size(), QSize(285, 88));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
        // windowType() leaves out the hint bits, so it can be compared exactly, while the hints
        // above are tested one by one.
        QCOMPARE(w->windowType(), Qt::SplashScreen);
        QVERIFY(w->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(w->findChild<QLabel *>(QStringLiteral("lblMore")));
    }
    QCOMPARE(disconnected.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("Disconnected"));
}

void TestShellWidgets::moreOpensLookupHomePage()
{
    UrlCatcher browser;
    // Applies to the whole process until it is unset below, and keeps a press on the link from
    // opening a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    PopupWidgetConnected connected;
    PopupWidgetDisconnected disconnected;
    for (QWidget *popup : {static_cast<QWidget *>(&connected), static_cast<QWidget *>(&disconnected)}) {
        // Emptied for each popup, so that the count of 1 below belongs to this popup alone.
        browser.opened.clear();
        auto *more = popup->findChild<QLabel *>(QStringLiteral("lblMore"));
        // The page opens on the press, not on the release, so the count is taken between the two.
        QTest::mousePress(more, Qt::LeftButton);
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened.first(), ServiceEndpoints::ipLookupHomeUrl());
        QCOMPARE(browser.opened.first().path(), QStringLiteral("/"));
        // Other events and other widgets open nothing.
        QTest::mouseRelease(more, Qt::LeftButton);
        QTest::mousePress(popup->findChild<QLabel *>(QStringLiteral("label")), Qt::LeftButton);
        QCOMPARE(browser.opened.size(), 1);
    }
    // Hands https links back to the system's own handling.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

QTEST_MAIN(TestShellWidgets)
#include "tst_shellwidgets.moc"
