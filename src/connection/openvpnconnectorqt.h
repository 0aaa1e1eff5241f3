#pragma once
// The worker thread that runs one OpenVPN connection: picks a free loopback
// port, has the helper service start OpenVPN with its management interface
// there, drives that interface and turns its notifications into signals.
#include "connection/helperservice.h"
#include "connection/managementprotocol.h"
#include "connection/openvpnerror.h"
#include "platform/managementsocket.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>

class OpenVPNConnectorQt : public QThread, private management::Listener
{
    Q_OBJECT
public:
    explicit OpenVPNConnectorQt(QObject *parent = nullptr);
    // Asks a running OpenVPN to exit, then waits for the worker (bounded).
    // Its owner ends the run first (stopWithBound) and lets the event loop
    // turn until finished(), so nothing is left to wait for here.
    ~OpenVPNConnectorQt() override;

    // Stores the values and starts the worker at low priority; returns the
    // new run's id, which every connected(), disconnected() and error() of
    // that run carries. A previous run that is still ending is stopped, and
    // the new one starts when its thread has finished: nothing waits for it
    // here. An old run that does not end within kStopBoundMs of the stop
    // has its management connection cut.
    quint64 startOpenVPN(const QString &configPath, const QString &username, const QString &password,
                         const QString &proxyUsername, const QString &proxyPassword);
    // Sends "signal SIGTERM" when the management interface is connected and
    // asks the worker to stop; does not wait. disconnected() follows when
    // OpenVPN has closed the management connection. A run still waiting for
    // the previous one to end is dropped, with its disconnected() at once.
    void stopOpenVPN();

    // stopOpenVPN(), and when a run is still ending, its management
    // connection is cut after kStopBoundMs; finished() follows. False when
    // no run is left (nothing will follow).
    bool stopWithBound();

    static constexpr int kStopBoundMs = 5000;

    // Helper service requests. launchOpenVPN and reportServiceProblem run
    // on the worker thread, executeCommand on the protections' thread; each
    // request opens a connection of its own, so they share nothing.
    bool launchOpenVPN();
    // An error about the service itself, with what to do when there is.
    void reportServiceProblem(OPENVPN_ERROR err);
    bool executeCommand(const QString &commandLine, int &exitCode);
    bool startHelperService(const QString &serviceName);

    // A loopback TCP port free at the time of asking, or -1.
    static int findFreePort();

    // 0 idle, 1 started, 2 connected.
    int runState() const { return m_runState.load(); }
    int managementPort() const { return m_managementPort.load(); }

    // Management connect attempts after the first one, and the pause before
    // each: OpenVPN takes hundreds of refused loopback connects to listen, so
    // the budget is seconds rather than the microseconds of a tight loop.
    static constexpr int kConnectRetries = 1000;
    // Every this many refused attempts the connector asks whether OpenVPN
    // has ended already (a configuration OpenVPN rejects ends it at once).
    static constexpr int kEndCheckEvery = 20;
    static int connectPauseMs(int attempt) { return attempt <= 200 ? 1 : 5; }

signals:
    void connected(quint64 run);
    void disconnected(quint64 run);
    void stateChanged(QString state);
    void error(OPENVPN_ERROR err, quint64 run);
    // A failure that comes with the words that explain it (the service's
    // reason, OpenVPN's error line): emitted instead of error().
    void failedWithReason(OPENVPN_ERROR err, QString reason, quint64 run);
    void log(QString logStr);
    void statisticsUpdated(qulonglong bytesIn, qulonglong bytesOut);

protected:
    void run() override;

private:
    void beginRun();
    void onThreadFinished();
    void cutManagementConnection();

    enum class Attempt { Connected, Retry, GiveUp };
    Attempt connectOnce(int *attempts);
    bool credentialsSendable();
    void sendLocked(const char *data, int len);
    // One line into *line (line feed removed, a carriage return kept): its
    // length with the line feed, or -1 once the connection has failed or
    // closed. Receives in chunks; the framer keeps what follows the line.
    int receiveLine(QByteArray *line);
    void endRun();

    // management::Listener, called by the dispatcher on the worker thread.
    void sendCommand(const char *data, int len) override;
    void stateNotified(const QString &state) override { emit stateChanged(state); }
    void tunnelUp() override;
    void failed(OPENVPN_ERROR err) override { emit error(err, m_runId); }
    void logLine(const QString &line) override { emit log(line); }
    void statistics(quint64 bytesIn, quint64 bytesOut) override { emit statisticsUpdated(bytesIn, bytesOut); }

    std::atomic<int> m_runState{0};
    // The id of the run the thread executes; written only while it is not
    // running. m_lastRunId is the latest id handed out (GUI thread).
    quint64 m_runId = 0;
    quint64 m_lastRunId = 0;
    bool m_startPending = false;
    QTimer m_stopBound;
    QString m_configPath;
    management::Credentials m_credentials;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_managementConnected{false};
    std::atomic<int> m_managementPort{-1};

    // Guards the socket handle, the sends on it and its closing: stopOpenVPN
    // sends from the GUI thread while the worker reads or closes.
    QMutex m_socketMutex;
    platform::SocketHandle m_socket = platform::InvalidSocket;
    bool m_sigtermSent = false;   // on the current management connection (under the mutex)

    HelperService m_helper;
    management::Dispatcher m_dispatcher{*this};
    management::LineFramer m_framer;
};
