#pragma once
// Where the Linux helper service is reached: its socket, and beside it this
// user's folder with OpenVPN's management socket and the launch report
// (names in servicerecords.h).
#include <QByteArray>
#include <QString>

namespace platform {

// /run/vorlenvpn/<pipeName>, or $VORLENVPN_HELPER_SOCKET.
QByteArray helperSocketPath(const QString &pipeName);
// <folder of the helper socket>/<uid of this process>/<name>.
QByteArray callerFolderEntry(const QString &pipeName, const QByteArray &name);

} // namespace platform
