#pragma once
// The calls the OpenVPN connector makes on the helper service: the OpenVPN
// launch, privileged command lines for the leak protections, and making sure
// the service runs. Every request is one connection of its own, so
// launchOpenVPN (worker thread) and executeCommand (GUI thread) share nothing.
#include "connection/servicerequest.h"
#include "platform/servicecontrol.h"

#include <QString>

class HelperService
{
public:
    enum LaunchResult {
        Launched,
        ServiceUnreachable,   // not reached in 101 attempts: OVPN_SERVICE_UNREACHABLE
        ServiceIoFailed,      // write or read failed: OVPN_SERVICE_IO_FAILED
        CommandLineTooLong,   // nothing sent; report as OVPN_SERVICE_IO_FAILED
    };

    explicit HelperService(const QString &pipeName = QString::fromLatin1(servicerecords::kServiceName));

    // "\"<appdir>/openvpn.exe\" --config \"<config>\" --management 127.0.0.1 <port>
    //  --management-query-passwords", the program path in native separators.
    static QString openVPNCommandLine(const QString &applicationDir, const QString &configPath,
                                      int managementPort);

    // Sends the launch line built from the application directory; opening is
    // tried up to 101 times with 1 ms sleeps in between. Any reply counts.
    LaunchResult launchOpenVPN(const QString &configPath, int managementPort) const;

    // Runs one command line through the service; returns its executed flag.
    // exitCode is set from the reply, and left alone when the exchange fails.
    // Logs "<line> : executed = <true|false>; exitCode = <code>".
    bool executeCommand(const QString &commandLine, int &exitCode) const;

    // Makes sure the service runs; the handles it opens stay with this object.
    bool startHelperService(const QString &serviceName);

private:
    enum Exchange { Done, OpenFailed, IoFailed };
    Exchange exchange(const QByteArray &record, int openAttempts, ServiceReply *reply) const;

    QString m_pipeName;
    platform::ServiceControl m_control;
};
