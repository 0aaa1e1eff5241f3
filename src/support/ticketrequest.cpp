/*
 * Builds tickets as JSON, posts them and sorts the replies into outcomes. sendTicket() takes the
 * bytes ticketBody() made, so a caller can log exactly what it sends, and gives a reply that
 * arrived to interpretAnswer(). A failed request skips the parser and becomes NetworkError with an
 * empty raw. No state is kept between calls.
 */
#include "support/ticketrequest.h"

#include "settings/blockingrequest.h"
#include "settings/serviceendpoints.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

namespace support {

QString operatingSystem()
{
    return QSysInfo::prettyProductName() + QStringLiteral(", ") + QSysInfo::kernelType()
        + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

QByteArray ticketBody(const Ticket &ticket)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("command"), QStringLiteral("openticket"));
    obj.insert(QStringLiteral("username"), ticket.username);
    obj.insert(QStringLiteral("deptid"), ticket.deptId);
    obj.insert(QStringLiteral("subject"), ticket.subject);
    obj.insert(QStringLiteral("message"), ticket.message);
    // With the flag false both members are absent, rather than present and empty.
    if (ticket.withSystemInfo) {
        obj.insert(QStringLiteral("os"), operatingSystem());
        obj.insert(QStringLiteral("VPNLogs"), ticket.vpnLogs);
    }
    return QJsonDocument(obj).toJson();
}

TicketAnswer interpretAnswer(const QByteArray &body)
{
    TicketAnswer answer;
    answer.raw = body;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject obj = doc.object();
    // A body that does not parse gives a null document, so broken JSON, an array and an object
    // without "result" all end as InvalidAnswer.
    if (!doc.isObject() || !obj.contains(QStringLiteral("result"))) {
        answer.outcome = TicketAnswer::InvalidAnswer;
        return answer;
    }
    // Only the exact string "error" refuses: {"result": "ok"} counts as sent, and so does
    // {"result": 1}, since toString() gives an empty string for a number.
    if (obj.value(QStringLiteral("result")).toString() == QLatin1String("error")) {
        answer.outcome = TicketAnswer::Refused;
        answer.message = obj.value(QStringLiteral("message")).toString();
        return answer;
    }
    answer.outcome = TicketAnswer::Sent;
    return answer;
}

TicketAnswer sendTicket(const QByteArray &body)
{
    // No content type is set: the help desk has always received this JSON
    // under the form-encoded default that the HTTP layer adds.
    // The help desk answers with a small JSON object.
    BlockingRequest::Options options;
    options.maxBodyBytes = 64 * 1024;
    const BlockingRequest::Answer answer = BlockingRequest::post(ServiceEndpoints::ticketUrl(), body, options);
    if (!answer.ok()) {
        TicketAnswer failed;
        failed.outcome = TicketAnswer::NetworkError;
        return failed;
    }
    return interpretAnswer(answer.body);
}

} // namespace support
