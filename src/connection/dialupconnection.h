#pragma once
// PPTP, L2TP/IPsec and SSTP links: one phone-book entry "VorlenVPN", written
// and dialled on every connect, polled once a second while it is up.
#include "platform/dialup.h"

#include <QEvent>
#include <QObject>
#include <QString>

#include <memory>

class QTimerEvent;

// Posted by the dial callback when the link is up.
class RasConnectedEvent : public QEvent
{
public:
    static constexpr QEvent::Type EventType = QEvent::Type(QEvent::User + 1);
    explicit RasConnectedEvent(quint64 dial) : QEvent(EventType), dial(dial) {}
    const quint64 dial; // which dial attempt posted it
};

// Posted by the dial callback when a step failed; carries its own copy of
// the step text, so the GUI thread never reads what the callback changes.
class RasErrorEvent : public QEvent
{
public:
    static constexpr QEvent::Type EventType = QEvent::Type(QEvent::User + 2);
    RasErrorEvent(const QString &text, quint64 dial) : QEvent(EventType), text(text), dial(dial) {}
    const QString text;
    const quint64 dial;
};

class DialUpConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *EntryName = "VorlenVPN";

    // With the platform's own dial-up backend.
    explicit DialUpConnection(QObject *parent = nullptr);
    explicit DialUpConnection(std::unique_ptr<platform::DialUp> ras, QObject *parent = nullptr);
    ~DialUpConnection() override;

    // Writes the entry and starts dialling; returns at once. protocol is a
    // VPN_PROTOCOL code other than PROTO_OPENVPN.
    void dial(int protocol, const QString &host, const QString &username,
              const QString &password, const QString &preSharedKey);

    // Hangs up a held link and waits until the platform released it, then
    // emits disconnected(). Returns false (and emits nothing) without a link.
    bool hangUp();

    bool hasLink() const { return m_handle != 0; }

    // Bounds the wait for the platform to release a hung-up link.
    void setHangUpTimeout(int ms) { m_hangUpTimeoutMs = ms; }

    // The RasDialFunc: no context argument, finds the instance process-wide.
    static void rasDialCallback(quint32 message, quint32 state, quint32 error);
    static QString stateName(quint32 state);
    static QString deviceKey(int protocol);

signals:
    void connected();
    void disconnected();
    void error(QString error);
    void log(QString logStr);
    void statisticsChanged(qulonglong download, qulonglong upload);

protected:
    void timerEvent(QTimerEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    void releaseLink(platform::DialHandle handle);
    void stopStatisticsTimer();

    std::unique_ptr<platform::DialUp> m_ras;
    platform::DialHandle m_handle = 0;
    int m_statisticsTimer = 0;
    int m_hangUpTimeoutMs = 10000;
};
