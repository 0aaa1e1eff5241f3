/*
 * Builds the path of the helper's socket and of a caller's entry beside it; the second starts from
 * the first, so overriding the socket moves both.
 */
#include "platform/linux/helperfolder_linux.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace platform {

QByteArray helperSocketPath(const QString &pipeName)
{
    const QByteArray over = qgetenv("VORLENVPN_HELPER_SOCKET");
    if (!over.isEmpty())
        return over;
    return QFile::encodeName(QStringLiteral("/run/vorlenvpn/") + pipeName);
}

QByteArray callerFolderEntry(const QString &pipeName, const QByteArray &name)
{
    // With /run/vorlenvpn/p, uid 1000 and name n: /run/vorlenvpn/1000/n.
    const QString dir = QFileInfo(QFile::decodeName(helperSocketPath(pipeName))).path();
    return QFile::encodeName(dir) + '/' + QByteArray::number(uint(::getuid())) + '/' + name;
}

} // namespace platform
