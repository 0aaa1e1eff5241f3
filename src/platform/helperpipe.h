#pragma once
// One connection to the helper service's pipe: open, one request written in
// a single write, one reply read, close. Windows: "\\.\pipe\<name>". Linux:
// the Unix socket /run/vorlenvpn/<name>, or $VORLENVPN_HELPER_SOCKET; there
// the exchange has a time limit, so a stuck service cannot hold the caller.
#include <QByteArray>
#include <QString>

namespace platform {

class HelperPipe
{
public:
    HelperPipe() = default;
    ~HelperPipe();
    HelperPipe(const HelperPipe &) = delete;
    HelperPipe &operator=(const HelperPipe &) = delete;

    bool open(const QString &pipeName);
    // Writes all of request, then reads exactly replySize bytes into *reply.
    bool exchange(const QByteArray &request, int replySize, QByteArray *reply);
    // After open(), instead of an exchange: whether the service serves this
    // user, asked without a request. Where the pipe lets anyone connect and
    // the service decides afterwards (Linux with polkit), a caller it turns
    // away is answered REFUSED_CALLER at once. Closes the pipe.
    bool admitted();
    void close();
    bool isOpen() const { return m_handle != -1; }
    // The last open() failed because the service exists but this user may
    // not use it (not in its group), rather than because nothing listens.
    bool accessDenied() const { return m_accessDenied; }
    // The group whose members may use the pipe, where the platform has one.
    static QString servingGroup(const QString &pipeName);

private:
    qintptr m_handle = -1;
    bool m_accessDenied = false;
};

// What the service reported about this user's latest OpenVPN launch. The
// Linux helper keeps it in the user's folder beside its socket; the Windows
// service keeps none (readLaunchReport returns false).
struct LaunchReport
{
    bool refused = false;
    QString refusal;         // the service's reason
    bool ended = false;      // the OpenVPN of that launch has ended
    QString openvpnError;    // the line of OpenVPN's own output that says why
};
bool readLaunchReport(const QString &pipeName, LaunchReport *report);

} // namespace platform
