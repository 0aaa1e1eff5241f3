// Every text of every window against what is painted behind it, by the
// WCAG 2 contrast ratio: at least 4.5:1, large text (24 px, or 18.7 px
// bold) 3:1. The text colour is the one the style sheets give the widget;
// the background is the window rendered with that text emptied, so
// background images count as they look.
#include "app/toolbuttonconnect.h"
#include "support/windowtour.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QtTest>
#include <algorithm>
#include <cmath>

namespace {

// Turns an sRGB channel of 0 to 255 into linear light from 0 to 1. Dark values take the straight
// segment: 10 gives 10 / 255 = 0.0392, below the limit, so 0.0392 / 12.92 = 0.0030; 11 already
// takes the power curve.
double channel(double c)
{
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(QRgb c)
{
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The order of the arguments does not matter. White on black gives 1.05 / 0.05 = 21, equal
// luminances give 1.
double ratio(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool isLarge(const QFont &font)
{
    // QFontInfo reports the size of the font really used, also when the font was set in points.
    // Sizes are whole pixels, so the 18.7 px limit for bold becomes 19.
    const int px = QFontInfo(font).pixelSize();
    return px >= 24 || (font.weight() >= QFont::Bold && px >= 19);
}

// One painted text: how to empty it and put it back, its colour and font.
struct Text
{
    QWidget *widget;
    QString what;
    QColor color;
    QFont font;
    // Captures the widget's pointer, so it may be called only while the window exists.
    std::function<void(bool)> setShown;
};

QList<Text> textsOf(QWidget *window)
{
    QList<Text> texts;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Disabled controls are left out; WCAG sets no contrast requirement for inactive ones.
        if (!w->isVisibleTo(window) || !w->isEnabled())
            continue;
        // Style sheet colours and fonts reach the palette only once the widget is polished.
        w->ensurePolished();
        // Handled separately because title and subtitle have their own colours and sizes and are
        // measured as two texts.
        if (auto *b = qobject_cast<ToolButtonConnect *>(w)) {
            const QString title = b->title();
            const QString subtitle = b->subtitle();
            // Empties both texts at once, so neither is counted as background of the other.
            auto empty = [b, title, subtitle](bool shown) {
                b->setTitle(shown ? title : QString());
                b->setSubtitle(shown ? subtitle : QString());
            };
            QFont titleFont = b->font();
            // At 22 px the title counts as large only when bold; the 15 px subtitle never does.
            titleFont.setPixelSize(22);
            QFont subFont = b->font();
            subFont.setPixelSize(15);
            if (!title.isEmpty())
                texts.append({b, title, b->titleColor(), titleFont, empty});
            if (!subtitle.isEmpty())
                texts.append({b, subtitle, b->subtitleColor(), subFont, empty});
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            const QString text = l->text();
            // A label showing a picture has no text to measure.
            if (text.isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull())
                continue;
            texts.append({l, text, l->palette().color(l->foregroundRole()), l->font(),
                          [l, text](bool shown) { l->setText(shown ? text : QString()); }});
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            const QString text = b->text();
            if (text.isEmpty())
                continue;
            texts.append({b, text, b->palette().color(b->foregroundRole()), b->font(),
                          [b, text](bool shown) { b->setText(shown ? text : QString()); }});
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            const QString text = g->title();
            if (!text.isEmpty())
                texts.append({g, text, g->palette().color(QPalette::WindowText), g->font(),
                              [g, text](bool shown) { g->setTitle(shown ? text : QString()); }});
        }
    }
    return texts;
}

// The median luminance behind the text's widget (without its text).
double backgroundLuminance(QWidget *window, QWidget *w)
{
    const QRect area(w->mapTo(window, QPoint(0, 0)), w->size());
    // grab() takes the area in window coordinates and renders parents and children together. RGB32
    // makes each scan line an array of QRgb.
    const QImage image = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    QVector<double> values;
    values.reserve(image.width() * image.height());
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            values.append(luminance(line[x]));
    }
    // A widget with no area gives no pixels; it is treated as lying on white.
    if (values.isEmpty())
        return 1.0;
    // Only the middle element has to be in place, so no full sort is needed. The median ignores
    // borders and icons that cover less than half of the area.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

class ContrastTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyText_data();
    void everyText();

private:
    // Shared by all rows: the window starts once and each row moves it to another stop.
    WindowTour tour;
};

void ContrastTest::initTestCase()
{
    QString why;
    QVERIFY2(tour.start(&why), qPrintable(why));
}

void ContrastTest::everyText_data()
{
    QTest::addColumn<QString>("stop");
    for (const QString &stop : WindowTour::stops())
        QTest::newRow(qPrintable(stop)) << stop;
}

void ContrastTest::everyText()
{
    QFETCH(QString, stop);
    QWidget *window = tour.show(stop);
    QVERIFY(window);
    // Runs the event loop briefly so that pending layout and paint work is done before the grabs.
    QTest::qWait(50);
    QStringList failures;
    int checked = 0;
    for (const Text &t : textsOf(window)) {
        // The text is hidden only for its own grab and restored at once, so the later grabs see
        // the window complete.
        t.setShown(false);
        const double behind = backgroundLuminance(window, t.widget);
        t.setShown(true);
        const double r = ratio(luminance(t.color.rgb()), behind);
        const double needed = isLarge(t.font) ? 3.0 : 4.5;
        ++checked;
        // Failures are collected rather than asserted here, so one run lists every failing text of
        // the stop.
        if (r < needed)
            failures << QStringLiteral("%1 \"%2\" (%3): %4:1, needs %5:1")
                            .arg(t.widget->objectName(), t.what.left(40), t.color.name())
                            .arg(r, 0, 'f', 2).arg(needed);
    }
    // Guards against a stop that passes only because no text was found.
    QVERIFY(checked > 0);
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("\n") + failures.join(QLatin1Char('\n'))));
}

QTEST_MAIN(ContrastTest)
#include "tst_contrast.moc"
