#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

// One request to a service, waited for on the calling thread in a local
// event loop: how every worker (server list, configuration package, public
// address, ticket, update download) talks to the network. The request is
// ServiceEndpoints::request(url), so TLS verification, the extra CAs and
// the inactivity limit are the same everywhere.
namespace BlockingRequest {

enum class Redirects {
    Keep,            // a redirect answer is the answer (nothing is followed)
    FollowOneOnTls,  // follow one hop; from https only to https
};

struct Options
{
    Redirects redirects = Redirects::Keep;
    // A larger body (announced or received) ends the request: TooLarge.
    // -1: no limit.
    qint64 maxBodyBytes = -1;
    // The whole request (not only a silence) ends after this long: Failed.
    // -1: no limit beyond the inactivity limit of every request.
    int deadlineMs = -1;
    // Polled while waiting (every few ms); true aborts the request:
    // Interrupted. Called on the calling thread.
    std::function<bool()> interrupted;
    // Bytes received and expected (-1 unknown), on the calling thread.
    std::function<void(qint64, qint64)> progress;
};

struct Answer
{
    enum Outcome {
        Received,         // the body of a successful answer
        Failed,           // the network's error, in error
        Interrupted,
        TooLarge,
        RefusedRedirect,  // a redirect off TLS, to `redirect`
    };
    Outcome outcome = Failed;
    QByteArray body;
    QString error;
    QUrl redirect;        // where a redirect answer points (resolved); else empty

    bool ok() const { return outcome == Received; }
};

Answer get(const QUrl &url, const Options &options = Options());
// Without a content type: the HTTP layer adds the form-encoded default.
Answer post(const QUrl &url, const QByteArray &body, const Options &options = Options());

} // namespace BlockingRequest
