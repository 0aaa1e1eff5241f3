#pragma once
// One connection to the helper service's pipe: open, one request written in
// a single write, one reply read, close. Windows: "\\.\pipe\<name>". Linux:
// the Unix socket /run/vorlenvpn/<name>, or $VORLENVPN_HELPER_SOCKET.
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

} // namespace platform
