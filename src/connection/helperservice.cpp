/*
 * Sends one record per request to the helper service and turns what comes back, or fails to, into
 * a HelperOutcome. request() does the exchange on a pipe that lives only for that call;
 * launchOpenVPN() and executeCommand() wrap it and add the refusal's wording or the caller's exit
 * code. The launch report is a second channel, looked up by pipe name outside the exchange, and
 * openVPNEnded() relies on it alone.
 */
#include "connection/helperservice.h"

#include "platform/helperpipe.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QThread>

namespace {
// The launch tries the pipe once and retries up to 100 times: the service
// may still be starting when the first connection is made.
constexpr int kLaunchOpenAttempts = 101;
}

QString HelperOutcome::describe() const
{
    switch (kind) {
    case Ran:
        return QStringLiteral("ran, exit code %1").arg(exitCode);
    case Refused:
        return QStringLiteral("refused (%1)").arg(refusal) + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    case Unreachable:
        break;
    }
    return connected ? QStringLiteral("no reply") : QStringLiteral("unreachable");
}

HelperService::HelperService(const QString &pipeName)
    : m_pipeName(pipeName)
{
}

QString HelperService::openVPNCommandLine(const QString &applicationDir, const QString &configPath,
                                          int managementPort)
{
    // The quotes keep paths with spaces in one argument. Management listens on the loopback
    // address, and the last flag makes OpenVPN ask for credentials there instead of on a console.
    return QLatin1Char('"') + QDir::toNativeSeparators(applicationDir + QStringLiteral("/openvpn.exe"))
           + QStringLiteral("\" --config \"") + configPath
           + QStringLiteral("\" --management 127.0.0.1 ") + QString::number(managementPort)
           + QStringLiteral(" --management-query-passwords");
}

HelperOutcome HelperService::request(quint8 kind, const QString &commandLine, int openAttempts) const
{
    // Starts as Unreachable, so the returns below that leave kind alone report exactly that.
    HelperOutcome outcome;
    ServiceRequest request;
    request.kind = kind;
    request.commandLine = commandLine;
    QByteArray record;
    if (!request.encode(&record)) {
        outcome.kind = HelperOutcome::Refused;
        outcome.refusal = HelperOutcome::kTooLong;
        return outcome;
    }
    platform::HelperPipe pipe;
    for (int failures = 0; !pipe.open(m_pipeName);) {
        // Missing rights do not change by waiting, so this ends the loop at once; other open
        // failures are retried.
        if (pipe.accessDenied()) {
            outcome.kind = HelperOutcome::Refused;
            outcome.refusal = HelperOutcome::kNotInGroup;
            return outcome;
        }
        // Counted before the sleep: 101 attempts sleep at most 100 times, and the default of 1
        // never sleeps.
        if (++failures >= openAttempts)
            return outcome;
        QThread::msleep(1);
    }
    // Set before the exchange, so a broken exchange reads as "no reply" and not as "unreachable".
    outcome.connected = true;
    QByteArray bytes;
    ServiceReply reply;
    if (!pipe.exchange(record, int(servicerecords::kReplySize), &bytes) || !ServiceReply::decode(bytes, &reply))
        return outcome;
    // The reply's one number has two meanings: the executed flag decides whether it becomes
    // exitCode or refusal, and the other field stays 0.
    outcome.kind = reply.executed ? HelperOutcome::Ran : HelperOutcome::Refused;
    (reply.executed ? outcome.exitCode : outcome.refusal) = reply.exitCode;
    return outcome;
}

HelperOutcome HelperService::launchOpenVPN(const QString &configPath, int managementPort) const
{
    const QString line = openVPNCommandLine(QCoreApplication::applicationDirPath(), configPath, managementPort);
    HelperOutcome outcome = request(servicerecords::REQUEST_START_OPENVPN, line, kLaunchOpenAttempts);
    if (outcome.kind == HelperOutcome::Refused && outcome.refusal == HelperOutcome::kTooLong)
        qWarning() << "OpenVPN command line does not fit the service request:" << line.size() << "code units";
    platform::LaunchReport report;
    if (outcome.kind == HelperOutcome::Refused && platform::readLaunchReport(m_pipeName, &report) && report.refused)
        outcome.reason = report.refusal;
    return outcome;
}

bool HelperService::openVPNEnded(QString *errorLine) const
{
    platform::LaunchReport report;
    // errorLine is written only when the result is true; otherwise the caller's string is
    // untouched.
    if (!platform::readLaunchReport(m_pipeName, &report) || !report.ended)
        return false;
    *errorLine = report.openvpnError;
    return true;
}

bool HelperService::executeCommand(const QString &commandLine, int &exitCode) const
{
    const HelperOutcome outcome = request(servicerecords::REQUEST_EXECUTE, commandLine);
    if (outcome.kind == HelperOutcome::Refused && outcome.refusal == HelperOutcome::kTooLong) {
        qWarning() << "command line refused: over" << servicerecords::kMaxCommandLineUnits
                   << "code units or holds a zero code unit";
    } else if (outcome.kind != HelperOutcome::Unreachable && outcome.refusal != HelperOutcome::kNotInGroup) {
        // A refusal code from the service also lands in exitCode, so only the return value tells
        // it from a command's own exit code.
        exitCode = outcome.ran() ? outcome.exitCode : outcome.refusal;
    }
    qDebug().noquote().nospace() << commandLine << " : executed = " << (outcome.ran() ? "true" : "false")
                                 << "; exitCode = " << exitCode;
    return outcome.ran();
}

bool HelperService::startHelperService(const QString &serviceName)
{
    return m_control.ensureRunning(serviceName);
}
