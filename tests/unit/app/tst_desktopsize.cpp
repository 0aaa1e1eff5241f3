// The main window follows the desktop's text size (Xft.dpi, as a desktop's
// "scale" or font settings write it) by scaling as a whole, fractional
// sizes included: its fonts grow with the desktop and, since the fixed
// layout grows with them, no text is cut at any size.
//
// Qt takes the desktop's scale once, when the application starts, so each
// row runs the main window in a copy of this program of its own, on one
// Xvfb with openbox whose Xft.dpi the row sets (or leaves unset). The copy reports the
// window's pixel ratio, the connect panel's label font in device pixels
// and the texts that do not fit in each of the main window's states.
#include "app/apptranslator.h"
#include "app/connectwidget.h"
#include "app/mainwindow.h"
#include "display/gui/art.h"
#include "support/clipping.h"
#include "support/windowtour.h"
#include "support/xdesktop.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QtTest>

#include <cstdio>

namespace {

XDesktop *desktop = nullptr;
const char kCopy[] = "--main-window-copy";
// The connect panel's small label is 13 px at 1x.
constexpr qreal kLabelPixels = 13;

int runCopy(int argc, char *argv[], bool german)
{
    display::enableHighDpi();
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("fusion"));
    if (german)
        installAppTranslators(QLocale(QLocale::German, QLocale::Germany));
    WindowTour tour;
    QString error;
    if (!tour.start(&error)) {
        std::printf("error %s\n", qPrintable(error));
        return 1;
    }
    MainWindow *window = tour.mainWindow();
    for (const char *stop : {"connect", "connecting", "connected", "servers"}) {
        QWidget *shown = tour.show(QLatin1String(stop));
        QTest::qWait(20);
        for (const QString &clip : clippedTexts(shown))
            std::printf("clip %s: %s\n", stop, qPrintable(clip));
    }
    tour.show(QStringLiteral("connect"));
    const auto *label = window->findChild<ConnectWidget *>()->findChild<QLabel *>(QStringLiteral("label"));
    const qreal ratio = window->devicePixelRatioF();
    std::printf("ratio %g\nlabel %g\n", ratio, label ? label->font().pixelSize() * ratio : 0.0);
    return 0;
}

} // namespace

class TestDesktopSize : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void followsDesktop_data();
    void followsDesktop();
};

void TestDesktopSize::initTestCase()
{
    if (!desktop->skipReason.isEmpty())
        QSKIP(qPrintable(desktop->skipReason));
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        QSKIP("needs xprop to set the desktop's Xft.dpi");
}

void TestDesktopSize::followsDesktop_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("rounding");   // QT_SCALE_FACTOR_ROUNDING_POLICY; empty: unset
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("96 dpi (1x), as before") << 96 << "en" << QString() << 1.0;
    // Qt's guess from the screen's size (Xvfb: 100 dpi) stays rounded.
    QTest::newRow("no Xft.dpi set, as before") << 0 << "en" << QString() << 1.0;
    QTest::newRow("120 dpi (1.25x)") << 120 << "en" << QString() << 1.25;
    QTest::newRow("144 dpi (1.5x)") << 144 << "en" << QString() << 1.5;
    QTest::newRow("192 dpi (2x)") << 192 << "en" << QString() << 2.0;
    // German fills the fixed layout the most.
    QTest::newRow("120 dpi (1.25x), German") << 120 << "de" << QString() << 1.25;
    QTest::newRow("144 dpi (1.5x), German") << 144 << "de" << QString() << 1.5;
    // The user's own rounding policy wins.
    QTest::newRow("144 dpi, the user's policy Floor") << 144 << "en" << "Floor" << 1.0;
}

void TestDesktopSize::followsDesktop()
{
    QFETCH(int, dpi);
    QFETCH(QString, language);
    QFETCH(QString, rounding);
    QFETCH(qreal, ratio);

    // What xrdb writes: the desktop's resources on the root window.
    QProcess xprop;
    const QStringList set = {QStringLiteral("-f"), QStringLiteral("RESOURCE_MANAGER"), QStringLiteral("8s"),
                             QStringLiteral("-set"), QStringLiteral("RESOURCE_MANAGER"),
                             QStringLiteral("Xft.dpi:\t%1\n").arg(dpi)};
    const QStringList remove = {QStringLiteral("-remove"), QStringLiteral("RESOURCE_MANAGER")};
    xprop.start(QStringLiteral("xprop"), QStringList(QStringLiteral("-root")) + (dpi > 0 ? set : remove));
    QVERIFY(xprop.waitForFinished(10000) && xprop.exitCode() == 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_SCALE_FACTOR_ROUNDING_POLICY"})
        env.remove(QLatin1String(name));
    if (!rounding.isEmpty())
        env.insert(QStringLiteral("QT_SCALE_FACTOR_ROUNDING_POLICY"), rounding);
    QProcess copy;
    copy.setProcessEnvironment(env);
    copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copy.start(QCoreApplication::applicationFilePath(), {QLatin1String(kCopy), language});
    QVERIFY2(copy.waitForFinished(60000), "the main window's copy finished");
    const QString out = QString::fromLocal8Bit(copy.readAllStandardOutput());
    QVERIFY2(copy.exitCode() == 0, qPrintable(out));

    qreal shownRatio = 0;
    qreal labelPixels = 0;
    QStringList clipped;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("ratio ")))
            shownRatio = line.mid(6).toDouble();
        else if (line.startsWith(QLatin1String("label ")))
            labelPixels = line.mid(6).toDouble();
        else if (line.startsWith(QLatin1String("clip ")))
            clipped << line.mid(5);
    }
    QCOMPARE(shownRatio, ratio);
    QCOMPARE(labelPixels, kLabelPixels * ratio);
    QVERIFY2(clipped.isEmpty(), qPrintable(QStringLiteral("clipped:\n  ") + clipped.join(QStringLiteral("\n  "))));
}

int main(int argc, char *argv[])
{
    if (argc > 2 && QByteArray(argv[1]) == kCopy)
        return runCopy(1, argv, QByteArray(argv[2]) == "de");
    XDesktop session;
    desktop = &session;
    // Room for the main window at 2x.
    session.start(QStringLiteral("1920x1440"));
    QCoreApplication app(argc, argv);
    TestDesktopSize test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopsize.moc"
