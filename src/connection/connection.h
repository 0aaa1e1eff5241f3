#pragma once
// The one object through which the main window connects and disconnects,
// whatever the tunnel type: OpenVPN through OpenVPNConnectorQt, the other
// protocols as a dial-up link.
#include "connection/managementprotocol.h"
#include "connection/openvpnerror.h"

#include <QObject>
#include <QString>
#include <QTimer>

class DialUpConnection;
class OpenVPNConnectorQt;

class Connection : public QObject
{
    Q_OBJECT
public:
    explicit Connection(QObject *parent = nullptr);
    // Deletes the connector, which waits for its thread.
    ~Connection() override;

    // The process-wide instances (the dial-up callback has no context
    // argument; the leak protections run commands through the connector).
    static Connection *instance();
    static OpenVPNConnectorQt *openVPNConnector();

    bool startHelperService();

    // protocol 1: OpenVPN with configPath; host and preSharedKey unused.
    // Other codes: a dial-up link to host. Returns at once.
    void doConnect(int protocol, QString host, QString username, QString password,
                   QString configPath, QString preSharedKey);
    // A new attempt begins, before its doConnect() (which waits for the
    // protections' preparation): from now on the OpenVPN run before it,
    // which may still be ending, reports nothing more, so its end cannot
    // reset the attempt. True when that run's disconnected() had not come
    // yet: the caller then does what it would have undone.
    bool beginAttempt();
    // Hangs up a dial-up link (disconnected() at once) and stops OpenVPN
    // (disconnected() when its run has ended).
    void doDisconnect();
    // The disconnect of a quit: like doDisconnect(), and ended() follows
    // once OpenVPN has gone (at once when none runs). Nothing waits here;
    // an OpenVPN that does not close its management connection within the
    // connector's stop bound has it cut.
    void shutDown();

    // The text the user sees for a worker failure; reason is what came with
    // it (failedWithReason).
    static QString errorText(OPENVPN_ERROR err, const QString &reason = QString());
    // The text for an attempt that did not connect within the bound, with
    // the last reason from OpenVPN's log when there is one.
    static QString noAnswerText(const QString &reason);

    // How long an OpenVPN attempt may take to connect: past OpenVPN's own
    // hand-shake window (60 s), so that its reason is in the log.
    // $VORLENVPN_CONNECT_BOUND_MS overrides it (tests).
    static int connectBoundMs();

    // What the current OpenVPN run's log told: the tunnel's link and the
    // name servers the server pushed (empty until it said so).
    QString tunnelLink() const { return m_tunnel.link(); }
    QStringList tunnelNameServers() const { return m_tunnel.nameServers(); }

signals:
    void connected();
    void disconnected();
    void error(QString error);
    // The server refused the username or password (before the error text).
    void credentialsRejected();
    void log(QString logStr);
    void statisticsChanged(qulonglong download, qulonglong upload);
    // OpenVPN's state name as it changes ("RECONNECTING", "CONNECTED", ...).
    void stateChanged(QString state);
    // After shutDown(): no OpenVPN run is left.
    void ended();

private slots:
    // Reports of a run other than the latest one are dropped: a reconnect
    // must not be reset by the end of the run it replaced.
    void onOpenVPNConnected(quint64 run);
    void onOpenVPNDisconnected(quint64 run);
    void onOpenVPNError(OPENVPN_ERROR err, quint64 run);
    void onOpenVPNFailure(OPENVPN_ERROR err, QString reason, quint64 run);
    void onOpenVPNLog(QString logStr);
    void onConnectBound();
    void onConnectorFinished();

private:
    // ---- dial-up (PPTP, L2TP/IPsec, SSTP) --------------------------------
    // DialUpConnection does the work; its signals are this object's.
    void dialUp(int protocol, const QString &host, const QString &username,
                const QString &password, const QString &preSharedKey);
    // Hangs up a held link (emitting disconnected()); false when there is none.
    bool hangUpDialUp();

    OpenVPNConnectorQt *m_connector = nullptr;
    quint64 m_openVPNRun = 0;   // the latest OpenVPN run, until its disconnected()
    DialUpConnection *m_dialUp = nullptr;
    management::TunnelInfo m_tunnel;
    QTimer m_connectBound;   // running while an OpenVPN attempt connects
    bool m_shuttingDown = false;   // shutDown() called, ended() still to come
};
