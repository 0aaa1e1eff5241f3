#include "status/getmyip.h"
#include "settings/serviceendpoints.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

static const char *const kDetecting = "DETECTING...";

GetMyIp::GetMyIp(QObject *parent)
    : QThread(parent)
{
}

GetMyIp::~GetMyIp()
{
    requestInterruption();
    wait();
}

void GetMyIp::startIfIdle(QThread::Priority priority)
{
    if (!isRunning())
        start(priority);
}

QString GetMyIp::parseAnswer(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QString();
    const QJsonValue ip = doc.object().value(QLatin1String("ip"));
    return ip.isString() ? ip.toString() : QString(QLatin1String(""));
}

void GetMyIp::run()
{
    while (!isInterruptionRequested()) {
        {
            QNetworkAccessManager manager;
            QEventLoop loop;
            connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
            QNetworkReply *reply = manager.get(ServiceEndpoints::request(ServiceEndpoints::ipLookupJsonUrl()));
            // A quit must not wait for a slow lookup: poll for interruption.
            QTimer poll;
            poll.setInterval(50);
            connect(&poll, &QTimer::timeout, &loop, [this, reply] {
                if (isInterruptionRequested())
                    reply->abort();
            });
            poll.start();
            if (!reply->isFinished())
                loop.exec();
            if (isInterruptionRequested()) {
                reply->deleteLater();
                return;
            }
            QString ip;
            if (reply->error() == QNetworkReply::NoError)
                ip = parseAnswer(reply->readAll());
            reply->deleteLater();
            if (!ip.isNull()) {
                emit myIpFinished(ip);
                return;
            }
            emit myIpFinished(QString::fromLatin1(kDetecting));
        }
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < RetryDelayMs && !isInterruptionRequested())
            msleep(50);
    }
}
