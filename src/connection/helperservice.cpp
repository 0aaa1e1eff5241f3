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

HelperService::HelperService(const QString &pipeName)
    : m_pipeName(pipeName)
{
}

QString HelperService::openVPNCommandLine(const QString &applicationDir, const QString &configPath,
                                          int managementPort)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(applicationDir + QStringLiteral("/openvpn.exe"))
           + QStringLiteral("\" --config \"") + configPath
           + QStringLiteral("\" --management 127.0.0.1 ") + QString::number(managementPort)
           + QStringLiteral(" --management-query-passwords");
}

HelperService::Exchange HelperService::exchange(const QByteArray &record, int openAttempts,
                                                ServiceReply *reply) const
{
    platform::HelperPipe pipe;
    for (int failures = 0; !pipe.open(m_pipeName);) {
        if (++failures >= openAttempts)
            return OpenFailed;
        QThread::msleep(1);
    }
    QByteArray bytes;
    const bool ok = pipe.exchange(record, int(servicerecords::kReplySize), &bytes)
                    && ServiceReply::decode(bytes, reply);
    pipe.close();
    return ok ? Done : IoFailed;
}

HelperService::LaunchResult HelperService::launchOpenVPN(const QString &configPath,
                                                         int managementPort) const
{
    ServiceRequest request;
    request.kind = servicerecords::REQUEST_START_OPENVPN;
    request.commandLine = openVPNCommandLine(QCoreApplication::applicationDirPath(), configPath,
                                             managementPort);
    QByteArray record;
    if (!request.encode(&record)) {
        qWarning() << "OpenVPN command line does not fit the service request:"
                   << request.commandLine.size() << "code units";
        return CommandLineTooLong;
    }
    ServiceReply reply;
    switch (exchange(record, kLaunchOpenAttempts, &reply)) {
    case OpenFailed:
        return ServiceUnreachable;
    case IoFailed:
        return ServiceIoFailed;
    case Done:
        break;
    }
    return Launched;   // the reply's content is not used
}

bool HelperService::executeCommand(const QString &commandLine, int &exitCode) const
{
    ServiceRequest request;
    request.kind = servicerecords::REQUEST_EXECUTE;
    request.commandLine = commandLine;
    QByteArray record;
    bool executed = false;
    ServiceReply reply;
    if (request.encode(&record)) {
        if (exchange(record, 1, &reply) == Done) {
            executed = reply.executed;
            exitCode = reply.exitCode;
        }
    } else {
        qWarning() << "command line refused: over" << servicerecords::kMaxCommandLineUnits
                   << "code units or holds a zero code unit";
    }
    qDebug().noquote().nospace() << commandLine << " : executed = " << (executed ? "true" : "false")
                                 << "; exitCode = " << exitCode;
    return executed;
}

bool HelperService::startHelperService(const QString &serviceName)
{
    return m_control.ensureRunning(serviceName);
}
