#pragma once
#include <QByteArray>
#include <QString>
#include <QThread>
#include <atomic>

// Fetches one file into memory on its own thread. The object lives in the
// thread that created it; only run() executes in the worker, so progress
// reaches downloadProgress() queued, on the creator's thread.
class DownloadFile : public QThread
{
    Q_OBJECT
public:
    // The program installer is held in memory: a few tens of megabytes,
    // never this much.
    static constexpr qint64 kMaxBytes = 512 * 1024 * 1024;

    DownloadFile(const QString &url, QObject *parent);
    ~DownloadFile() override;

    // Safe from any thread while run() is going; takes effect at its next pass.
    void requestStop() { m_stopRequested.store(true); }

    // Read these only after the thread has finished.
    bool succeeded() const { return m_succeeded; }
    bool stopRequested() const { return m_stopRequested.load(); }
    QByteArray downloadedData() const { return m_downloadedData; }

signals:
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);

protected:
    void run() override;

private:
    bool m_succeeded = false;
    QByteArray m_downloadedData;
    QString m_url;
    std::atomic<bool> m_stopRequested{false};
};
