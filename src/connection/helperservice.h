#pragma once
// The calls the OpenVPN connector makes on the helper service: the OpenVPN
// launch, privileged command lines for the leak protections, and making sure
// the service runs. Every request is one connection of its own, so
// launchOpenVPN (worker thread) and executeCommand (GUI thread) share nothing.
#include "connection/servicerequest.h"
#include "platform/servicecontrol.h"

#include <QString>

// What became of one request to the helper service.
struct HelperOutcome
{
    enum Kind {
        Ran,           // the service ran it; exitCode is the command's
        Refused,       // the service would not run it (refusal, reason say why), or it never left here
        Unreachable,   // no answer: no service, or the exchange broke off (connected says which)
    };
    // Refusals decided on this side; the service's own codes are
    // servicerecords::Refusal (helper/records/servicerecords.h).
    static constexpr qint32 kNotInGroup = 0x10001;   // the socket is there but refused this user
    static constexpr qint32 kTooLong = 0x10002;      // the line does not fit the record; nothing sent

    Kind kind = Unreachable;
    qint32 exitCode = 0;     // Ran
    qint32 refusal = 0;      // Refused
    QString reason;          // Refused: the service's own words, when it gave them
    bool connected = false;  // Unreachable: connected, but no reply came

    bool ran() const { return kind == Ran; }
    // "ran, exit code 0", "refused (3): <reason>", "unreachable", "no reply"
    QString describe() const;
};

class HelperService
{
public:
    explicit HelperService(const QString &pipeName = QString::fromLatin1(servicerecords::kServiceName));

    // "\"<appdir>/openvpn.exe\" --config \"<config>\" --management 127.0.0.1 <port>
    //  --management-query-passwords", the program path in native separators.
    static QString openVPNCommandLine(const QString &applicationDir, const QString &configPath,
                                      int managementPort);

    // One request; opening is tried openAttempts times with 1 ms sleeps.
    HelperOutcome request(quint8 kind, const QString &commandLine, int openAttempts = 1) const;

    // Sends the launch line built from the application directory; opening is
    // tried up to 101 times with 1 ms sleeps in between. Ran once OpenVPN
    // runs; a refusal carries the service's reason where it reported one.
    HelperOutcome launchOpenVPN(const QString &configPath, int managementPort) const;

    // Whether the OpenVPN of this user's latest launch has ended, and the
    // line of its output that says why. False where the service does not
    // report it (Windows) or it still runs.
    bool openVPNEnded(QString *errorLine) const;

    // Runs one command line through the service; returns its executed flag.
    // exitCode is set from the reply, and left alone when the exchange fails.
    // Logs "<line> : executed = <true|false>; exitCode = <code>".
    bool executeCommand(const QString &commandLine, int &exitCode) const;

    // Makes sure the service runs; the handles it opens stay with this object.
    bool startHelperService(const QString &serviceName);

private:
    QString m_pipeName;
    platform::ServiceControl m_control;
};
