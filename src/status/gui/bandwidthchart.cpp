#include "status/gui/bandwidthchart.h"
#include "display/gui/art.h"

#include <QPainter>

#include <cmath>

BandwidthChart::BandwidthChart(QWidget *parent)
    : QWidget(parent)
    , background(display::artPixmap(QStringLiteral(":/Images/chart.png")))
{
    // The labels sit at fixed x positions: with the desktop's default font
    // (often wider than the one they were laid out for) "Upload: " runs
    // into its rate and a three-digit download rate leaves the chart.
    QFont labelFont(QStringLiteral("Open Sans"));
    labelFont.setPixelSize(11);
    setFont(labelFont);

    repaintTimer.setInterval(1000);
    connect(&repaintTimer, &QTimer::timeout, this, &BandwidthChart::onRealTime);
}

void BandwidthChart::onConnected()
{
    closedBytes = 0;
    scale = 1;
    samples.clear();
    running = true;
    clock.start();
    lastBytesIn = 0;
    lastBytesOut = 0;
    downloadSincePaint = 0;
    uploadSincePaint = 0;
    lastPaintTime = 0;
    shownUploadRate = 0;
    shownDownloadRate = 0;
    repaintTimer.start();
}

void BandwidthChart::onDisconnected()
{
    running = false;
    scale = 1;
    samples.clear();
    downloadSincePaint = 0;
    uploadSincePaint = 0;
    lastPaintTime = 0;
    repaintTimer.stop();
    update();
}

void BandwidthChart::onStatisticsUpdated(qulonglong bytesIn, qulonglong bytesOut)
{
    if (!running)
        return;
    const qint64 t = clockMs();
    const int n = samples.size();
    if (t / BucketMs >= n) {
        if (n > 0)
            closedBytes += samples.last().bytes;
        samples.append(BandwidthSample());
    }
    BandwidthSample &last = samples.last();
    last.bytes = quint64(bytesIn) + quint64(bytesOut) - closedBytes;
    last.elapsedMs = t - qint64(samples.size() - 1) * BucketMs;

    downloadSincePaint += double(bytesIn) - lastBytesIn;
    uploadSincePaint += double(bytesOut) - lastBytesOut;
    lastBytesIn = double(bytesIn);
    lastBytesOut = double(bytesOut);
}

void BandwidthChart::onRealTime()
{
    update();
}

qint64 BandwidthChart::clockMs() const
{
    return clock.isValid() ? clock.elapsed() : 0;
}

double BandwidthChart::sampleRate(const BandwidthSample &sample)
{
    if (sample.elapsedMs <= 0)
        return 0;
    return double(sample.bytes) / (double(sample.elapsedMs) / 1000) / 1000 / 1000 * 8;
}

int BandwidthChart::updateScale()
{
    int top = scale;
    for (const BandwidthSample &s : qAsConst(samples)) {
        if (s.elapsedMs > 10000)
            top = qMax(top, int(sampleRate(s) + 1));
    }
    scale = top;
    return scale;
}

QVector<QRect> BandwidthChart::barRects()
{
    QVector<QRect> bars;
    const int n = samples.size();
    const int shown = qMin(MaxBars, n);
    const int H = height();
    for (int k = 0; k < shown; ++k) {
        const BandwidthSample &s = samples.at(n - shown + k);
        // A bucket just opened has no duration yet: its bar keeps its
        // place with no height (sampleRate gives 0).
        const int h = int(sampleRate(s) / scale * 140);
        bars.append(QRect(QPoint(7 * k, H - 1 - h), QPoint(7 * k + 5, H - 2)));
    }
    return bars;
}

void BandwidthChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, background);
    const int top = updateScale();

    // Bars first, so the axis labels stay readable on top of them.
    const QColor barColor(237, 237, 237, 150);
    for (const QRect &bar : barRects())
        painter.fillRect(bar, barColor);

    // Labels in grey with a dark shadow, readable over bars and background.
    const auto label = [&painter](int x, int y, const QString &text) {
        painter.setPen(QColor(0, 0, 0, 170));
        painter.drawText(x + 1, y + 1, text);
        painter.setPen(QColor(181, 181, 181));
        painter.drawText(x, y, text);
    };
    //: A rate in megabits per second; %1 is the number. About 80 px at 11 px.
    const auto mbps = [](const QString &number) { return tr("%1Mbps").arg(number); };
    label(2, 160, mbps(QStringLiteral("0")));
    label(2, 20, mbps(QString::number(top)));

    if (running) {
        const qint64 now = clockMs();
        const qint64 dt = now - lastPaintTime;
        // Two paints within the same millisecond (an expose right after the
        // timer's paint) would divide by zero: show the rates of the last one.
        if (dt > 0) {
            shownUploadRate = uploadSincePaint / double(dt) * 1000 * 8 / 1000000;
            shownDownloadRate = downloadSincePaint / double(dt) * 1000 * 8 / 1000000;
            lastPaintTime = now;
            uploadSincePaint = 0;
            downloadSincePaint = 0;
        }
        label(55, 20, tr("Upload: "));
        label(105, 20, mbps(QString::asprintf("%0.3f", shownUploadRate)));
        label(190, 20, tr("Download: "));
        label(260, 20, mbps(QString::asprintf("%0.3f", shownDownloadRate)));
    }
}
