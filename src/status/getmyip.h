#pragma once
#include <QThread>

// Asks the public-IP lookup service for this computer's address and reports
// it. A lookup that fails reports "unknown" and is tried again later, 1.5 s
// after the first failure and then less and less often (up to a minute
// apart). A run ends with the first good answer or on interruption.
class GetMyIp : public QThread
{
    Q_OBJECT
public:
    static constexpr int RetryDelayMs = 1500;
    static constexpr int MaxRetryDelayMs = 60000;
    // One lookup's limit: offline, "unknown" shows after this at the latest.
    static constexpr int LookupDeadlineMs = 4000;
    // The answer is a small JSON object; anything larger is no answer.
    static constexpr int kMaxAnswerBytes = 64 * 1024;

    explicit GetMyIp(QObject *parent = nullptr);
    ~GetMyIp() override;

    // Starts a lookup unless one is running already.
    void startIfIdle(QThread::Priority priority = QThread::LowPriority);

    // The text for one answer body: the "ip" member of a JSON object (empty
    // when missing or not a string), or null when the body is no such object.
    static QString parseAnswer(const QByteArray &body);

signals:
    void myIpFinished(QString ip);

protected:
    void run() override;
};
