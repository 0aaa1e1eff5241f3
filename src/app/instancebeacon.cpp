/*
 * Carries a one-line exchange over a local socket: callRunningCopy() sends a show line and waits
 * for the ok line, while the listening side replies, emits showRequested() and hangs up. Both
 * sides derive the path from the name, so they must be given the same one. The listener works from
 * the event loop; the caller blocks.
 */
#include "app/instancebeacon.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
const char kShow[] = "show\n";
const char kShown[] = "ok\n";
} // namespace

InstanceBeacon::InstanceBeacon(const QString &name, QObject *parent)
    : QObject(parent)
    , m_path(socketPath(name))
{
}

QString InstanceBeacon::socketPath(const QString &name)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QLatin1Char('/') + name + QStringLiteral(".sock");
}

bool InstanceBeacon::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The segment says no other copy runs, so a socket file there is left
    // over from one that crashed.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // A partial line stays buffered until the next readyRead.
                if (!peer->canReadLine())
                    return;
                if (peer->readLine(64) == kShow) {
                    peer->write(kShown);
                    emit showRequested();
                }
                // Other lines are hung up on without a reply. Pending bytes are written before the
                // socket closes, so the ok still goes out.
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool InstanceBeacon::callRunningCopy(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    // timeoutMs bounds each wait separately, so connecting, sending and reading together may take
    // longer.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine(64) == kShown;
}
