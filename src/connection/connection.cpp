#include "connection/connection.h"

#include "connection/dialupconnection.h"
#include "connection/openvpnconnectorqt.h"
#include "settings/codes.h"

#include <QMetaType>
#include <QRegularExpression>
#include <QtGlobal>

namespace {
Connection *g_connection = nullptr;
OpenVPNConnectorQt *g_connector = nullptr;
} // namespace

Connection::Connection(QObject *parent)
    : QObject(parent)
{
    g_connection = this;
    qRegisterMetaType<OPENVPN_ERROR>("OPENVPN_ERROR");
    m_connector = new OpenVPNConnectorQt(this);
    g_connector = m_connector;
    connect(m_connector, &OpenVPNConnectorQt::connected, this, &Connection::onOpenVPNConnected);
    connect(m_connector, &OpenVPNConnectorQt::disconnected, this, &Connection::onOpenVPNDisconnected);
    connect(m_connector, &OpenVPNConnectorQt::error, this, &Connection::onOpenVPNError);
    connect(m_connector, &OpenVPNConnectorQt::failedWithReason, this, &Connection::onOpenVPNFailure);
    connect(m_connector, &OpenVPNConnectorQt::log, this, &Connection::onOpenVPNLog);
    connect(m_connector, &OpenVPNConnectorQt::statisticsUpdated, this, &Connection::statisticsChanged);
    connect(m_connector, &OpenVPNConnectorQt::stateChanged, this, &Connection::stateChanged);
    connect(m_connector, &QThread::finished, this, &Connection::onConnectorFinished);
    m_connectBound.setSingleShot(true);
    connect(&m_connectBound, &QTimer::timeout, this, &Connection::onConnectBound);

    // The dial callback posts its events to m_dialUp and logs from the
    // platform's thread; that signal reaches us queued.
    m_dialUp = new DialUpConnection(this);
    connect(m_dialUp, &DialUpConnection::connected, this, &Connection::connected);
    connect(m_dialUp, &DialUpConnection::disconnected, this, &Connection::disconnected);
    connect(m_dialUp, &DialUpConnection::error, this, &Connection::error);
    connect(m_dialUp, &DialUpConnection::log, this, &Connection::log);
    connect(m_dialUp, &DialUpConnection::statisticsChanged, this, &Connection::statisticsChanged);
}

Connection::~Connection()
{
    delete m_connector;
    if (g_connector == m_connector)
        g_connector = nullptr;
    m_connector = nullptr;
    if (g_connection == this)
        g_connection = nullptr;
}

Connection *Connection::instance()
{
    return g_connection;
}

OpenVPNConnectorQt *Connection::openVPNConnector()
{
    return g_connector;
}

bool Connection::startHelperService()
{
    return m_connector->startHelperService(QStringLiteral("VorlenOpenVPNService"));
}

void Connection::doConnect(int protocol, QString host, QString username, QString password,
                           QString configPath, QString preSharedKey)
{
    if (protocol == PROTO_OPENVPN) {
        emit log(QStringLiteral("Do connect to OpenVPN"));
        m_tunnel.clear();
        m_openVPNRun = m_connector->startOpenVPN(configPath, username, password, QString(""), QString(""));
        m_connectBound.start(connectBoundMs());
        return;
    }
    dialUp(protocol, host, username, password, preSharedKey);
}

bool Connection::beginAttempt()
{
    m_connectBound.stop();
    const bool unfinished = m_openVPNRun != 0;
    m_openVPNRun = 0;   // runs are numbered from 1
    return unfinished;
}

void Connection::doDisconnect()
{
    m_connectBound.stop();
    hangUpDialUp();
    m_connector->stopOpenVPN();
}

void Connection::shutDown()
{
    m_shuttingDown = true;
    doDisconnect();
    if (!m_connector->stopWithBound())
        QMetaObject::invokeMethod(this, &Connection::onConnectorFinished, Qt::QueuedConnection);
}

void Connection::onConnectorFinished()
{
    // Once: the thread's finished() and the call above can both come.
    if (!m_shuttingDown)
        return;
    m_shuttingDown = false;
    emit ended();
}

QString Connection::errorText(OPENVPN_ERROR err, const QString &reason)
{
    switch (err) {
    case OVPN_CONFIG_REFUSED: {
        // The service says "line <n>: directive '<name>' is not allowed[: why]";
        // the user needs the name, not the line of a file they never saw.
        static const QRegularExpression directive(QStringLiteral("directive '([^']*)' is not allowed"));
        const QRegularExpressionMatch m = directive.match(reason);
        //: %1 is why: "directive <name> is not allowed" or the service's own words
        return tr("The VPN service refused this server's configuration: %1")
            .arg(m.hasMatch() ? tr("directive %1 is not allowed").arg(m.captured(1)) : reason);
    }
    case OVPN_LAUNCH_REFUSED:
        //: %1 is the service's reason, in its own words
        return tr("The VPN service could not start OpenVPN: %1").arg(reason);
    case OVPN_OPENVPN_ENDED:
        if (reason.isEmpty())
            return tr("OpenVPN ended at once");
        //: %1 is OpenVPN's last error line, in its own words
        return tr("OpenVPN: %1").arg(reason);
    case OVPN_AUTH_FAILED:
        return tr("Incorrect username or password");
    case OVPN_NO_TAP_ADAPTER:
        return tr("There are no TAP-Windows adapters on this system. Please install.");
    case OVPN_CREDENTIALS_UNSENDABLE:
        return tr("The username or password cannot be used: it contains a line break "
                  "or a NUL character, or is longer than 255 bytes");
    case OVPN_SERVICE_UNREACHABLE:
    case OVPN_SERVICE_IO_FAILED:
        // The reason, when there is one, says what to do about it.
        if (!reason.isEmpty())
            return reason;
        break;
    default:
        break;
    }
    //: %1 is the error's number
    return tr("Error during connection (%1)").arg(int(err));
}

QString Connection::noAnswerText(const QString &reason)
{
    const QString text = tr("The server did not answer. Try another server or TCP.");
    return reason.isEmpty() ? text : text + QStringLiteral("\n\n") + reason;
}

int Connection::connectBoundMs()
{
    bool ok = false;
    const int forced = qEnvironmentVariableIntValue("VORLENVPN_CONNECT_BOUND_MS", &ok);
    return ok && forced > 0 ? forced : 65000;
}

void Connection::onConnectBound()
{
    // An attempt that never connected: ended as a failure, with OpenVPN's
    // last word. Its disconnected() follows when OpenVPN has gone.
    m_connector->stopOpenVPN();
    emit error(noAnswerText(m_tunnel.lastReason()));
}

void Connection::onOpenVPNConnected(quint64 run)
{
    if (run != m_openVPNRun)
        return;
    m_connectBound.stop();
    emit connected();
}

void Connection::onOpenVPNDisconnected(quint64 run)
{
    if (run != m_openVPNRun)
        return;
    m_openVPNRun = 0;
    m_connectBound.stop();
    emit disconnected();
}

void Connection::onOpenVPNError(OPENVPN_ERROR err, quint64 run)
{
    if (run != m_openVPNRun)
        return;
    // The attempt has its answer; some failures end without disconnected().
    m_connectBound.stop();
    if (err == OVPN_AUTH_FAILED)
        emit credentialsRejected();
    emit error(errorText(err));
}

void Connection::onOpenVPNFailure(OPENVPN_ERROR err, QString reason, quint64 run)
{
    if (run != m_openVPNRun)
        return;
    m_connectBound.stop();
    emit error(errorText(err, reason));
}

void Connection::onOpenVPNLog(QString logStr)
{
    m_tunnel.feed(logStr);
    emit log(logStr);
}

// ---- dial-up ----------------------------------------------------------------

void Connection::dialUp(int protocol, const QString &host, const QString &username,
                        const QString &password, const QString &preSharedKey)
{
    m_dialUp->dial(protocol, host, username, password, preSharedKey);
}

bool Connection::hangUpDialUp()
{
    return m_dialUp->hangUp();
}
