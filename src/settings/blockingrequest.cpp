/*
 * Runs one HTTP request to its end on the calling thread and turns whatever ended it into an
 * Answer. get() and post() both go through send(), which calls once() and, if redirects may be
 * followed, calls it again for a single hop. In once() a local event loop waits while the progress
 * signal, a deadline timer and a poll timer can each abort the reply, which makes it finish and
 * ends the loop. The flags they set before aborting then decide the outcome.
 */
#include "settings/blockingrequest.h"

#include "settings/serviceendpoints.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace BlockingRequest {

namespace {

// How often `interrupted` is asked while a request is under way: short
// enough that a stop or a quit never waits on a slow peer.
constexpr int kPollMs = 10;

// A null postBody means GET; a pointer to an empty array is still a POST.
Answer once(QNetworkAccessManager &manager, const QUrl &url, const QByteArray *postBody, const Options &options)
{
    Answer answer;
    const QNetworkRequest request = ServiceEndpoints::request(url);
    // Deleted here, not with deleteLater(): the calling thread may run no
    // event loop after this one, and no reply signal is running now.
    std::unique_ptr<QNetworkReply> reply(postBody ? manager.post(request, *postBody) : manager.get(request));

    // Declared after reply and so destroyed before it: the connections made with the loop as
    // context are gone before the reply and the captured locals go.
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    bool tooLarge = false;
    bool interrupted = false;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 received, qint64 total) {
        // An unknown total is -1 and never exceeds a limit. With a limit of 1000, an announced
        // 5000 aborts at the first report, while exactly 1000 passes.
        if (options.maxBodyBytes >= 0 && (received > options.maxBodyBytes || total > options.maxBodyBytes)) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (options.progress)
            options.progress(received, total);
    });
    bool pastDeadline = false;
    QTimer deadline;
    if (options.deadlineMs >= 0) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            pastDeadline = true;
            reply->abort();
        });
        deadline.start(options.deadlineMs);
    }
    QTimer poll;
    if (options.interrupted) {
        poll.setInterval(kPollMs);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (options.interrupted()) {
                interrupted = true;
                reply->abort();
            }
        });
        poll.start();
        // Asked once before waiting, so a stop that is already pending does not start the loop.
        interrupted = options.interrupted();
    }
    // A reply that has already finished would not emit finished again, and the loop would have
    // nothing to end it.
    if (!interrupted && !reply->isFinished())
        loop.exec();
    poll.stop();

    // Asked again because a stop may have come since the last poll; it wins even over a complete
    // answer.
    if (interrupted || (options.interrupted && options.interrupted())) {
        reply->abort();
        answer.outcome = Answer::Interrupted;
        return answer;
    }
    // The flags are tested before error(), since an aborted reply also reports an error and would
    // pass for a plain network failure.
    if (tooLarge) {
        answer.outcome = Answer::TooLarge;
        answer.error = QStringLiteral("answer larger than %1 bytes").arg(options.maxBodyBytes);
        return answer;
    }
    if (pastDeadline) {
        answer.error = QStringLiteral("no answer within %1 ms").arg(options.deadlineMs);
        return answer;
    }
    if (reply->error() != QNetworkReply::NoError) {
        answer.error = reply->errorString();
        return answer;
    }
    answer.body = reply->readAll();
    // Measures the bytes actually read, so the limit does not depend on a progress report having
    // come.
    if (options.maxBodyBytes >= 0 && answer.body.size() > options.maxBodyBytes) {
        answer.body.clear();
        answer.outcome = Answer::TooLarge;
        answer.error = QStringLiteral("answer larger than %1 bytes").arg(options.maxBodyBytes);
        return answer;
    }
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // A relative target such as "/new" takes its scheme and host from the URL that was asked.
    if (!target.isEmpty())
        answer.redirect = reply->url().resolved(target);
    answer.outcome = Answer::Received;
    return answer;
}

Answer send(const QUrl &url, const QByteArray *postBody, const Options &options)
{
    QNetworkAccessManager manager;
    Answer answer = once(manager, url, postBody, options);
    if (options.redirects == Redirects::Keep || !answer.ok() || answer.redirect.isEmpty())
        return answer;
    // One hop only, and never off TLS: what arrives decides what we trust.
    if (url.scheme() == QLatin1String("https") && answer.redirect.scheme() != QLatin1String("https")) {
        // The body is dropped, but `redirect` stays set to show where the answer pointed.
        answer.body.clear();
        answer.outcome = Answer::RefusedRedirect;
        return answer;
    }
    // With Keep, a second redirect comes back in `redirect` unfollowed. The hop repeats the same
    // method and body.
    Options next = options;
    next.redirects = Redirects::Keep;
    return once(manager, answer.redirect, postBody, next);
}

} // namespace

Answer get(const QUrl &url, const Options &options)
{
    return send(url, nullptr, options);
}

Answer post(const QUrl &url, const QByteArray &body, const Options &options)
{
    return send(url, &body, options);
}

} // namespace BlockingRequest
