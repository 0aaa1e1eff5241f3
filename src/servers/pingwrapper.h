#pragma once
#include <QObject>
#include <QString>
#include <QThread>

class PingEngine;

// One ICMP echo to one server, reported by pingFinished. The echo itself
// runs on the shared PingEngine, so thousands of wrappers need no thread
// each; the wrapper keeps the worker's start/isRunning interface.
class PingWrapper : public QObject
{
    Q_OBJECT
public:
    explicit PingWrapper(QString host, QObject *parent = nullptr);
    // For tests and tools: an engine other than the shared one.
    PingWrapper(QString host, PingEngine *engine, QObject *parent = nullptr);
    // A pending echo is dropped: no pingFinished after destruction.
    ~PingWrapper() override;

    QString host() const { return m_host; }

    // Sends one echo unless one is pending already. The priority is that
    // of the old per-server thread; the engine's dispatcher ignores it.
    void start(QThread::Priority priority = QThread::InheritPriority);
    // True from start() until pingFinished has been emitted.
    bool isRunning() const { return m_pending; }

signals:
    // Emitted in the wrapper's thread, exactly once per start().
    void pingFinished(bool bSuccess, int timems, QString host);

private:
    void deliver(bool ok, int timeMs, const QString &error);

    QString m_host;
    PingEngine *m_engine;
    bool m_pending = false;
    quint64 m_ticket = 0;
};
