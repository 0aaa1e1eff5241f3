#pragma once
#include <QElapsedTimer>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QTimer>
#include <QVector>
#include <QWidget>

// One 30-second bucket of traffic since the connection came up.
struct BandwidthSample
{
    qint64 elapsedMs = 0; // from the bucket's start to its latest update
    quint64 bytes = 0;    // sent plus received within the bucket
};

// Upload and download rates and a bar per 30-second bucket, scaled to the
// highest rate of this connection. Fed with cumulative byte counts.
class BandwidthChart : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 BucketMs = 30000;
    static constexpr int MaxBars = 50;

    explicit BandwidthChart(QWidget *parent = nullptr);

    // What a paint would show now: the scale (recomputed, stored) and the
    // bars, oldest first. Painting uses the same computation.
    int updateScale();
    QVector<QRect> barRects();

    int chartScale() const { return scale; }
    const QList<BandwidthSample> &buckets() const { return samples; }
    bool isRunning() const { return running; }
    double uploadRateShown() const { return shownUploadRate; }
    double downloadRateShown() const { return shownDownloadRate; }

    // Rate of a bucket in Mbps; 0 for a bucket with no elapsed time.
    static double sampleRate(const BandwidthSample &sample);

public slots:
    void onConnected();
    void onDisconnected();
    void onStatisticsUpdated(qulonglong bytesIn, qulonglong bytesOut);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Milliseconds since the connection came up; a seam for tests.
    virtual qint64 clockMs() const;

private slots:
    void onRealTime();

private:
    QPixmap background;
    QList<BandwidthSample> samples;
    QElapsedTimer clock;
    bool running = false;
    int scale = 1;
    quint64 closedBytes = 0;
    double lastBytesIn = 0;
    double lastBytesOut = 0;
    double downloadSincePaint = 0;
    double uploadSincePaint = 0;
    qint64 lastPaintTime = 0;
    QTimer repaintTimer;
    double shownUploadRate = 0;   // Mbps, as last painted
    double shownDownloadRate = 0;
};
