#include "support/ticketrequest.h"

#include "settings/serviceendpoints.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace support {

QByteArray ticketBody(const Ticket &ticket)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("command"), QStringLiteral("openticket"));
    obj.insert(QStringLiteral("username"), ticket.username);
    obj.insert(QStringLiteral("deptid"), ticket.deptId);
    obj.insert(QStringLiteral("subject"), ticket.subject);
    obj.insert(QStringLiteral("message"), ticket.message);
    if (ticket.withSystemInfo) {
        obj.insert(QStringLiteral("os"), QStringLiteral("Windows"));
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
    if (!doc.isObject() || !obj.contains(QStringLiteral("result"))) {
        answer.outcome = TicketAnswer::InvalidAnswer;
        return answer;
    }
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
    QNetworkAccessManager manager;
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    // No content type is set: the help desk has always received this JSON
    // under the form-encoded default that the HTTP layer adds.
    std::unique_ptr<QNetworkReply> reply(manager.post(ServiceEndpoints::request(ServiceEndpoints::ticketUrl()), body));
    if (!reply->isFinished())
        loop.exec();
    if (reply->error() != QNetworkReply::NoError) {
        TicketAnswer failed;
        failed.outcome = TicketAnswer::NetworkError;
        return failed;
    }
    return interpretAnswer(reply->readAll());
}

} // namespace support
