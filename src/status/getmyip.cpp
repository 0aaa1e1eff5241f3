/*
 * Looks up the public address on a worker thread and signals each outcome as text. startIfIdle()
 * starts run(), which fetches an answer and lets parseAnswer() read it. A usable answer is emitted
 * and ends the run; otherwise the translated kUnknown is emitted and the loop waits before the
 * next try.
 */
#include "status/getmyip.h"
#include "settings/blockingrequest.h"
#include "settings/serviceendpoints.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

// Shown in place of the address when a lookup fails.
static const char *const kUnknown = QT_TRANSLATE_NOOP("GetMyIp", "unknown");

GetMyIp::GetMyIp(QObject *parent)
    : QThread(parent)
{
}

GetMyIp::~GetMyIp()
{
    // run() polls this flag in its request, its loop and its wait, so wait() below returns soon.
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
    // Empty but not null: run() retries only on null, so {"ip": 5} ends the run with an empty
    // text.
    return ip.isString() ? ip.toString() : QString(QLatin1String(""));
}

void GetMyIp::run()
{
    int delayMs = RetryDelayMs;
    while (!isInterruptionRequested()) {
        {
            // A quit must not wait for a slow lookup.
            BlockingRequest::Options options;
            options.interrupted = [this] { return isInterruptionRequested(); };
            options.deadlineMs = LookupDeadlineMs;
            options.maxBodyBytes = kMaxAnswerBytes;
            const BlockingRequest::Answer answer = BlockingRequest::get(ServiceEndpoints::ipLookupJsonUrl(), options);
            if (answer.outcome == BlockingRequest::Answer::Interrupted)
                return;
            const QString ip = answer.ok() ? parseAnswer(answer.body) : QString();
            if (!ip.isNull()) {
                emit myIpFinished(ip);
                return;
            }
            emit myIpFinished(tr(kUnknown));
        }
        QElapsedTimer waited;
        waited.start();
        // Short sleeps let an interruption end even a one-minute wait within about 50 ms.
        while (waited.elapsed() < delayMs && !isInterruptionRequested())
            msleep(50);
        // Doubles up to the cap: 1500, 3000, 6000, 12000, 24000, 48000, then 60000 ms.
        delayMs = qMin(delayMs * 2, int(MaxRetryDelayMs));
    }
}
