#include "updates/downloadfile.h"

#include "settings/serviceendpoints.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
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
    auto *manager = new QNetworkAccessManager();
    // The service's request: default TLS verification, plus the extra CA of
    // a self-hosted service and an inactivity limit against a stalled peer.
    QNetworkRequest request = ServiceEndpoints::request(QUrl(m_url, QUrl::TolerantMode));
    // Redirects are not followed: a redirect answer is the body we keep.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager->get(request);
    connect(reply, &QNetworkReply::downloadProgress, this, &DownloadFile::onDownloadProgress);

    while (!reply->isFinished()) {
        if (m_stopRequested.load())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }

    if (reply->isFinished() && !m_stopRequested.load() && reply->error() == QNetworkReply::NoError) {
        m_downloadedData = reply->readAll();
        m_succeeded = true;
    } else {
        reply->abort();
    }
    // Both live in this thread, which runs no event loop that would serve a
    // deleteLater(), and neither is inside one of its own signals here.
    delete reply;
    delete manager;
}

void DownloadFile::onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    emit downloadProgress(bytesReceived, bytesTotal);
}
