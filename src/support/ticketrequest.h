#pragma once
#include <QByteArray>
#include <QString>

// The help desk's ticket API: one JSON object POSTed to /openticketAPI.php
// on the service site, answered by an object whose "result" is "error" for
// a refusal (reason in "message") and anything else for success.
namespace support {

struct Ticket
{
    QString username;
    int deptId = 0;
    QString subject;
    QString message;
    bool withSystemInfo = false;   // adds "os" and "VPNLogs" (support tickets)
    QString vpnLogs;
};

constexpr int kSupportDept = 1;
constexpr int kFeedbackDept = 9;

// The request body: UTF-8, indented as QJsonDocument::toJson() writes it.
// The system the program runs on, by name and version, for the "os" member
// ("Debian GNU/Linux 12 (bookworm), linux 6.1.0-18-amd64").
QString operatingSystem();

QByteArray ticketBody(const Ticket &ticket);

struct TicketAnswer
{
    enum Outcome { Sent, NetworkError, InvalidAnswer, Refused };
    Outcome outcome = NetworkError;
    QString message;     // the help desk's reason, for Refused
    QByteArray raw;      // the answer as received
};

// Reads an answer that arrived without a network error.
TicketAnswer interpretAnswer(const QByteArray &body);

// POSTs body and waits in a local event loop (the rest of the program keeps
// running). No credential is ever part of a ticket.
TicketAnswer sendTicket(const QByteArray &body);

} // namespace support
