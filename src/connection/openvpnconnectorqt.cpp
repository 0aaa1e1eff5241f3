#include "connection/openvpnconnectorqt.h"

#include "connection/helpercheck.h"

#include <QDebug>
#include <QMutexLocker>

namespace {
constexpr char kStateOn[] = "state on all\n";
constexpr char kLogOn[] = "log on\n";
constexpr char kBytecountOn[] = "bytecount 1\n";
constexpr char kSigterm[] = "signal SIGTERM\n";

int textLen(const char *s)
{
    return int(qstrlen(s));
}
} // namespace

OpenVPNConnectorQt::OpenVPNConnectorQt(QObject *parent)
    : QThread(parent)
{
    m_stopBound.setSingleShot(true);
    m_stopBound.setInterval(kStopBoundMs);
    connect(&m_stopBound, &QTimer::timeout, this, &OpenVPNConnectorQt::cutManagementConnection);
    connect(this, &QThread::finished, this, &OpenVPNConnectorQt::onThreadFinished);
    int code = 0;
    if (!platform::socketStartup(&code))
        qDebug().noquote() << "WSAStartup failed with error: " + QString::number(code);
}

OpenVPNConnectorQt::~OpenVPNConnectorQt()
{
    // Without this a live tunnel would keep the worker blocked in its read
    // and the destructor waiting for ever.
    stopOpenVPN();
    if (!wait(kStopBoundMs)) {
        cutManagementConnection();
        wait();
    }
    {
        QMutexLocker lock(&m_socketMutex);
        platform::closeSocket(m_socket);
        m_socket = platform::InvalidSocket;
    }
    platform::socketCleanup();
}

quint64 OpenVPNConnectorQt::startOpenVPN(const QString &configPath, const QString &username,
                                         const QString &password, const QString &proxyUsername,
                                         const QString &proxyPassword)
{
    if (isRunning() || m_startPending) {
        // The previous run is still ending (OpenVPN takes a moment to exit
        // after its SIGTERM), and QThread::start() would silently do nothing:
        // this run starts when that thread has finished.
        stopOpenVPN();
        m_startPending = true;
        if (!m_stopBound.isActive())
            m_stopBound.start();
    }
    m_configPath = configPath;
    m_credentials.username = username;
    m_credentials.password = password;
    m_credentials.proxyUsername = proxyUsername;
    m_credentials.proxyPassword = proxyPassword;
    ++m_lastRunId;
    if (!m_startPending)
        beginRun();
    return m_lastRunId;
}

void OpenVPNConnectorQt::beginRun()
{
    m_runId = m_lastRunId;
    m_stopRequested = false;
    m_managementConnected = false;
    {
        QMutexLocker lock(&m_socketMutex);
        platform::closeSocket(m_socket);
        m_socket = platform::InvalidSocket;
        m_sigtermSent = false;
    }
    m_runState = 1;
    start(QThread::LowPriority);
}

void OpenVPNConnectorQt::onThreadFinished()
{
    if (isRunning())
        return;   // a run begun since; its own finished() follows
    m_stopBound.stop();
    if (m_startPending) {
        m_startPending = false;
        beginRun();
    }
}

void OpenVPNConnectorQt::cutManagementConnection()
{
    // OpenVPN did not close the connection after its SIGTERM: end the read,
    // so the worker finishes and a waiting run can begin.
    QMutexLocker lock(&m_socketMutex);
    qDebug() << "OpenVPN did not exit in time; closing its management connection";
    platform::shutdownSocket(m_socket);
}

void OpenVPNConnectorQt::stopOpenVPN()
{
    if (m_startPending) {
        // The run that was to follow never began: it ends here.
        m_startPending = false;
        const quint64 dropped = m_lastRunId;
        QMetaObject::invokeMethod(this, [this, dropped] { emit disconnected(dropped); }, Qt::QueuedConnection);
    }
    QMutexLocker lock(&m_socketMutex);
    if (m_socket != platform::InvalidSocket && m_managementConnected && !m_sigtermSent) {
        platform::sendAll(m_socket, kSigterm, textLen(kSigterm));
        m_sigtermSent = true;
    }
    // Set under the lock, so the worker that connects right now either saw
    // the flag (and tells OpenVPN itself) or the SIGTERM above went out.
    m_stopRequested = true;
}

bool OpenVPNConnectorQt::stopWithBound()
{
    stopOpenVPN();
    if (!isRunning())
        return false;
    if (!m_stopBound.isActive())
        m_stopBound.start();
    return true;
}

bool OpenVPNConnectorQt::launchOpenVPN()
{
    const HelperOutcome outcome = m_helper.launchOpenVPN(m_configPath, m_managementPort);
    qDebug().noquote() << QStringLiteral("OpenVPN launch: ") + outcome.describe();
    switch (outcome.kind) {
    case HelperOutcome::Ran:
        return true;
    case HelperOutcome::Unreachable:
        reportServiceProblem(outcome.connected ? OVPN_SERVICE_IO_FAILED : OVPN_SERVICE_UNREACHABLE);
        return false;
    case HelperOutcome::Refused:
        break;
    }
    if (outcome.refusal == HelperOutcome::kTooLong)
        reportServiceProblem(OVPN_SERVICE_IO_FAILED);
    else if (outcome.refusal == HelperOutcome::kNotInGroup || outcome.refusal == servicerecords::REFUSED_CALLER)
        reportServiceProblem(OVPN_SERVICE_UNREACHABLE);
    else if (outcome.refusal == servicerecords::REFUSED_CONFIGURATION)
        emit failedWithReason(OVPN_CONFIG_REFUSED, outcome.reason, m_runId);
    else
        emit failedWithReason(OVPN_LAUNCH_REFUSED, outcome.reason.isEmpty() ? outcome.describe() : outcome.reason, m_runId);
    return false;
}

void OpenVPNConnectorQt::reportServiceProblem(OPENVPN_ERROR err)
{
    // Asked here, off the GUI thread: the service may take a polkit check
    // to answer. What to do comes with the error when the user can fix it.
    const QString problem = HelperCheck::problemText(
        platform::probeServiceAccess(QString::fromLatin1(servicerecords::kServiceName)));
    if (problem.isEmpty())
        emit error(err, m_runId);
    else
        emit failedWithReason(err, problem, m_runId);
}

bool OpenVPNConnectorQt::executeCommand(const QString &commandLine, int &exitCode)
{
    return m_helper.executeCommand(commandLine, exitCode);
}

bool OpenVPNConnectorQt::startHelperService(const QString &serviceName)
{
    return m_helper.startHelperService(serviceName);
}

int OpenVPNConnectorQt::findFreePort()
{
    return platform::findFreeLoopbackPort();
}

bool OpenVPNConnectorQt::credentialsSendable()
{
    const struct {
        const char *name;
        const QString &value;
    } fields[] = {
        {"username", m_credentials.username},
        {"password", m_credentials.password},
        {"proxy username", m_credentials.proxyUsername},
        {"proxy password", m_credentials.proxyPassword},
    };
    for (const auto &f : fields) {
        const QString reason = management::unsendableReason(f.value);
        if (!reason.isEmpty()) {
            // The reason only, never the value.
            qDebug().noquote() << QStringLiteral("OpenVPN %1 refused: %2").arg(QLatin1String(f.name), reason);
            return false;
        }
    }
    return true;
}

OpenVPNConnectorQt::Attempt OpenVPNConnectorQt::connectOnce(int *attempts)
{
    platform::SocketHandle socket = platform::InvalidSocket;
    switch (platform::connectLoopback(m_managementPort, &socket)) {
    case platform::ConnectResult::Connected: {
        QMutexLocker lock(&m_socketMutex);
        m_socket = socket;
        m_sigtermSent = false;
        m_managementConnected = true;
        if (m_stopRequested) {
            // Stopped while connecting: OpenVPN is there now, tell it.
            platform::sendAll(m_socket, kSigterm, textLen(kSigterm));
            m_sigtermSent = true;
        }
        return Attempt::Connected;
    }
    case platform::ConnectResult::ResolveFailed:
        m_runState = 0;
        return Attempt::GiveUp;
    case platform::ConnectResult::SocketFailed:
        return Attempt::GiveUp;
    case platform::ConnectResult::Refused:
        break;
    }
    QString endedWith;
    if (*attempts % kEndCheckEvery == 0 && m_helper.openVPNEnded(&endedWith)) {
        // No point in the rest of the budget: tell the user what OpenVPN said.
        qDebug().noquote() << QStringLiteral("OpenVPN ended before its management interface answered: ") + endedWith;
        m_runState = 0;
        emit failedWithReason(OVPN_OPENVPN_ENDED, endedWith, m_runId);
        return Attempt::GiveUp;
    }
    if (++*attempts > kConnectRetries) {
        qDebug() << "Can't connect to openvpn socket after 1000 retries";
        m_runState = 0;
        emit error(OVPN_MANAGEMENT_UNREACHABLE, m_runId);
        return Attempt::GiveUp;
    }
    QThread::msleep(ulong(connectPauseMs(*attempts)));
    return Attempt::Retry;
}

void OpenVPNConnectorQt::sendLocked(const char *data, int len)
{
    QMutexLocker lock(&m_socketMutex);
    if (m_socket != platform::InvalidSocket)
        platform::sendAll(m_socket, data, len);   // result ignored: the read notices a dead peer
}

void OpenVPNConnectorQt::sendCommand(const char *data, int len)
{
    sendLocked(data, len);
}

void OpenVPNConnectorQt::tunnelUp()
{
    m_runState = 2;
    emit connected(m_runId);
}

int OpenVPNConnectorQt::receiveLine(QByteArray *line)
{
    char chunk[4096];
    while (!m_framer.takeLine(line)) {
        const int n = platform::receiveSome(m_socket, chunk, int(sizeof(chunk)));
        if (n < 1)
            return -1;
        m_framer.append(chunk, n);
    }
    return int(line->size()) + 1;
}

void OpenVPNConnectorQt::run()
{
    // Checked before OpenVPN starts: a value that cannot be quoted is never
    // half sent.
    if (!credentialsSendable()) {
        emit error(OVPN_CREDENTIALS_UNSENDABLE, m_runId);
        return;
    }
    m_managementPort = findFreePort();
    if (m_managementPort == -1) {
        emit error(OVPN_NO_FREE_PORT, m_runId);
        return;
    }
    if (!launchOpenVPN())
        return;

    m_dispatcher.startRun();
    m_framer.clear();
    bool commandsSent = false;
    int attempts = 0;
    m_managementConnected = false;

    for (;;) {
        if (m_stopRequested) {
            // Once OpenVPN was told to exit, read on until it closes the
            // connection: disconnected() then means it has gone, and a new
            // connect cannot race its teardown of routes and device.
            QMutexLocker lock(&m_socketMutex);
            if (!(m_managementConnected && m_sigtermSent))
                break;
        }
        if (!m_managementConnected) {
            const Attempt a = connectOnce(&attempts);
            if (a == Attempt::GiveUp)
                return;
            if (a == Attempt::Retry)
                continue;
        }
        if (!commandsSent) {
            sendLocked(kStateOn, textLen(kStateOn));
            sendLocked(kLogOn, textLen(kLogOn));
            sendLocked(kBytecountOn, textLen(kBytecountOn));
            commandsSent = true;
        }
        QByteArray line;
        if (receiveLine(&line) < 0)
            break;
        qDebug().noquote() << QString::fromUtf8(line);
        m_dispatcher.dispatch(line, m_credentials);
    }
    endRun();
}

void OpenVPNConnectorQt::endRun()
{
    qDebug() << "OpenVPN socket thread stopped";
    {
        QMutexLocker lock(&m_socketMutex);
        platform::closeSocket(m_socket);
        m_socket = platform::InvalidSocket;
        m_managementConnected = false;
        m_sigtermSent = false;
    }
    m_framer.clear();
    if (m_runState != 0)
        emit disconnected(m_runId);
    m_runState = 0;
}
