#include "updates/downloadfile.h"

#include "settings/blockingrequest.h"

#include <QUrl>

DownloadFile::DownloadFile(const QString &url, QObject *parent)
    : QThread(parent), m_url(url)
{
}

DownloadFile::~DownloadFile()
{
    wait();
}

void DownloadFile::run()
{
    // Redirects are not followed: a redirect answer is the body we keep.
    BlockingRequest::Options options;
    options.interrupted = [this] { return m_stopRequested.load(); };
    options.maxBodyBytes = kMaxBytes;
    // Emitted on this thread: receivers on the creator's thread get it queued.
    options.progress = [this](qint64 received, qint64 total) { emit downloadProgress(received, total); };
    BlockingRequest::Answer answer = BlockingRequest::get(QUrl(m_url, QUrl::TolerantMode), options);
    if (answer.ok()) {
        m_downloadedData = std::move(answer.body);
        m_succeeded = true;
    }
}
