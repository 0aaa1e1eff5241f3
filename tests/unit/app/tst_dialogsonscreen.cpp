// The settings dialog and the notices over the real main window stay on a
// small screen at twice the scale: a 1280 x 1024 Xvfb (640 x 512 pixels at
// 2x) with openbox framing the windows, as on a desktop. A dialog that fits
// lies inside the screen's available area with its frame, centred as far
// as the area allows; a larger one shows its top-left. A dialog taller
// than the area gives up the room its page or text box can spare, so its
// buttons stay in reach.
#include "app/apptranslator.h"
#include "app/mainwindow.h"
#include "display/dialogplacement.h"
#include "display/gui/art.h"
#include "support/windowtour.h"
#include "support/xdesktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

XDesktop *desktop = nullptr;

} // namespace

class TestDialogsOnScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dialogStaysOnScreen_data();
    void dialogStaysOnScreen();
    void messageBoxStaysOnScreen_data();
    void messageBoxStaysOnScreen();
    void buttonsWithinReach_data();
    void buttonsWithinReach();

private:
    void placeWindow(const QString &where);
    // On the screen, and where the rule puts it: centred on `anchor`
    // (a frame; empty: the screen) as far as the screen allows.
    static bool placed(const QWidget *dialog, const QRect &anchor, QString *why);
    std::unique_ptr<WindowTour> tour;
};

void TestDialogsOnScreen::initTestCase()
{
    if (!desktop->skipReason.isEmpty())
        QSKIP(qPrintable(desktop->skipReason));
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    tour = std::make_unique<WindowTour>();
    QString error;
    QVERIFY2(tour->start(&error), qPrintable(error));
}

void TestDialogsOnScreen::cleanupTestCase()
{
    tour.reset();
}

void TestDialogsOnScreen::placeWindow(const QString &where)
{
    MainWindow *w = tour->mainWindow();
    const QRect area = w->screen()->availableGeometry();
    if (where == QLatin1String("left, top"))
        w->move(area.topLeft());
    else if (where == QLatin1String("right edge"))
        w->move(area.right() - 120, area.top() + 40);
    else if (where == QLatin1String("dragged off, bottom left"))
        w->move(area.left() - 200, area.bottom() - 150);
    // Until the window manager has moved it (it stops changing).
    QRect last;
    for (int i = 0; i < 40 && last != w->frameGeometry(); ++i) {
        last = w->frameGeometry();
        QTest::qWait(100);
    }
}

bool TestDialogsOnScreen::placed(const QWidget *dialog, const QRect &anchor, QString *why)
{
    const QRect area = dialog->screen()->availableGeometry();
    // The window's own frame: QWidget keeps the margins it first read,
    // which under load can be those of a frame openbox had not sized yet.
    const QRect frame = dialog->windowHandle()->frameGeometry();
    *why = QStringLiteral("frame %1,%2 %3x%4 on an available area of %5,%6 %7x%8")
               .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
               .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
    const QPoint centred = display::dialogPosition(frame, anchor, area);
    *why += QStringLiteral(", expected at %1,%2").arg(centred.x()).arg(centred.y());
    // Centred on the frame as the window manager drew it, or on the window
    // inside it where the frame was not known yet when it was placed.
    const QMargins margins = dialog->windowHandle()->frameMargins();
    const QPoint offset = frame.topLeft() - centred;
    if (qAbs(offset.x()) > margins.left() + 1 || qAbs(offset.y()) > margins.top() + 1)
        return false;
    const bool x = frame.width() <= area.width() ? frame.left() >= area.left() && frame.right() <= area.right()
                                                 : frame.left() == area.left();
    const bool y = frame.height() <= area.height() ? frame.top() >= area.top() && frame.bottom() <= area.bottom()
                                                   : frame.top() == area.top();
    return x && y;
}

void TestDialogsOnScreen::dialogStaysOnScreen_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("where");
    for (const char *stop : {"settings"}) {
        for (const char *where : {"left, top", "right edge", "dragged off, bottom left"})
            QTest::newRow(qPrintable(QStringLiteral("%1, window %2").arg(QLatin1String(stop), QLatin1String(where))))
                << QString::fromLatin1(stop) << QString::fromLatin1(where);
    }
}

void TestDialogsOnScreen::dialogStaysOnScreen()
{
    QFETCH(QString, stop);
    QFETCH(QString, where);
    tour->show(QStringLiteral("connect"));
    placeWindow(where);
    QWidget *dialog = tour->show(stop);
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The settings open in the middle of the screen, the others over the window.
    const QRect anchor = stop == QLatin1String("settings") ? QRect() : tour->mainWindow()->frameGeometry();
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(placed(dialog, anchor, &why), qPrintable(why), 5000);
}

void TestDialogsOnScreen::messageBoxStaysOnScreen_data()
{
    QTest::addColumn<QString>("where");
    for (const char *where : {"left, top", "right edge", "dragged off, bottom left"})
        QTest::newRow(where) << QString::fromLatin1(where);
}

// The program's notices are QMessageBox::information over the window.
void TestDialogsOnScreen::messageBoxStaysOnScreen()
{
    QFETCH(QString, where);
    tour->show(QStringLiteral("connect"));
    placeWindow(where);
    bool checked = false;
    QString why;
    const QRect anchor = tour->mainWindow()->frameGeometry();
    QTimer::singleShot(0, [&] {
        QDeadlineTimer deadline(5000);
        while (!(QApplication::activeModalWidget() && placed(QApplication::activeModalWidget(), anchor, &why))
               && !deadline.hasExpired())
            QTest::qWait(50);
        checked = QApplication::activeModalWidget() && placed(QApplication::activeModalWidget(), anchor, &why);
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    QMessageBox::information(tour->mainWindow(), QStringLiteral("VorlenVPN"),
                             QStringLiteral("A notice long enough to need a wide box, as the helper service's are."),
                             QMessageBox::Ok);
    QVERIFY2(checked, qPrintable(why));
}

void TestDialogsOnScreen::buttonsWithinReach_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("panel");   // a desktop panel's height at the bottom, in pixels at 1x
    for (int panel : {0, 24}) {
        for (const char *language : {"en", "de"}) {
            for (const char *stop : {"settings", "username", "support", "feedback", "log", "about", "update",
                                     "download", "restore"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2%3").arg(QLatin1String(stop), QLatin1String(language),
                                                                       panel ? QStringLiteral(", panel") : QString())))
                    << QString::fromLatin1(stop) << QString::fromLatin1(language) << panel;
        }
    }
}

// Every dialog on a screen shorter than some of them (512 pixels tall at
// 2x, less a panel's): framed and placed by the rule, with its title bar
// and every push button (OK, Cancel, Send...) inside the available area,
// where a mouse can press them.
void TestDialogsOnScreen::buttonsWithinReach()
{
    QFETCH(QString, stop);
    QFETCH(QString, language);
    QFETCH(int, panel);
    QScreen *screen = QGuiApplication::primaryScreen();
    std::unique_ptr<QWidget> dock;
    if (panel > 0) {
        // The window manager takes a dock's strut off the available area.
        dock = std::make_unique<QWidget>();
        dock->setAttribute(Qt::WA_X11NetWmWindowTypeDock);
        const QRect whole = screen->geometry();
        dock->setGeometry(whole.left(), whole.bottom() + 1 - panel, whole.width(), panel);
        dock->show();
        QVERIFY(QTest::qWaitForWindowExposed(dock.get()));
        const int strut = qRound(panel * dock->devicePixelRatioF());
        QCOMPARE(QProcess::execute(QStringLiteral("xprop"),
                                   {QStringLiteral("-id"), QString::number(dock->winId()), QStringLiteral("-f"),
                                    QStringLiteral("_NET_WM_STRUT"), QStringLiteral("32c"), QStringLiteral("-set"),
                                    QStringLiteral("_NET_WM_STRUT"), QStringLiteral("0, 0, 0, %1").arg(strut)}),
                 0);
        QTRY_COMPARE(screen->availableGeometry().height(), whole.height() - panel);
    }
    const QList<QTranslator *> before = qApp->findChildren<QTranslator *>(QString(), Qt::FindDirectChildrenOnly);
    if (language == QLatin1String("de"))
        installAppTranslators(QLocale(QLocale::German, QLocale::Germany));
    tour->show(QStringLiteral("connect"));
    placeWindow(QStringLiteral("left, top"));
    QWidget *dialog = tour->show(stop);
    for (QTranslator *t : qApp->findChildren<QTranslator *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!before.contains(t))
            delete t;
    }
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QRect area = dialog->screen()->availableGeometry();
    const QRect anchor = stop == QLatin1String("settings") ? QRect() : tour->mainWindow()->frameGeometry();
    const auto reachable = [&](QString *why) {
        // Framed and placed by the rule, with its title bar on the screen.
        const QRect frame = dialog->windowHandle()->frameGeometry();
        if (!placed(dialog, anchor, why) || frame.top() == dialog->geometry().top() || !area.contains(frame))
            return false;
        for (const QAbstractButton *b : dialog->findChildren<QAbstractButton *>()) {
            if (!b->isVisibleTo(dialog) || !b->inherits("QPushButton"))
                continue;
            const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
            if (!area.contains(r)) {
                *why += QStringLiteral(", %1 at %2,%3 %4x%5").arg(b->text()).arg(r.x()).arg(r.y())
                            .arg(r.width()).arg(r.height());
                return false;
            }
        }
        return true;
    };
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(reachable(&why), qPrintable(why), 5000);
}

int main(int argc, char *argv[])
{
    XDesktop session;
    desktop = &session;
    if (session.start(QStringLiteral("1280x1024")))
        qputenv("QT_SCALE_FACTOR", "2");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    display::enableHighDpi();
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("fusion"));
    TestDialogsOnScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogsonscreen.moc"
