#include "pingwrapper.h"

#include "pingengine.h"

#include <QDebug>
#include <QMetaObject>

PingWrapper::PingWrapper(QString host, QObject *parent)
    : PingWrapper(std::move(host), &PingEngine::shared(), parent)
{
}

PingWrapper::PingWrapper(QString host, PingEngine *engine, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_engine(engine)
{
}

PingWrapper::~PingWrapper()
{
    // After cancel() the engine can no longer post to us; a result already
    // posted is discarded with this object's pending events.
    if (m_pending)
        m_engine->cancel(m_ticket);
}

void PingWrapper::start(QThread::Priority)
{
    if (m_pending)
        return;
    m_pending = true;
    // Only one echo is pending at a time, and a destroyed wrapper loses its
    // posted events, so the result needs no further matching.
    m_ticket = m_engine->submit(m_host, [this](bool ok, int ms, const QString &error) {
        QMetaObject::invokeMethod(this, [this, ok, ms, error] { deliver(ok, ms, error); }, Qt::QueuedConnection);
    });
}

void PingWrapper::deliver(bool ok, int timeMs, const QString &error)
{
    m_pending = false;
    if (!ok && !error.isEmpty())
        qDebug().noquote() << "ping wrapper error: " + error;
    emit pingFinished(ok, ok ? timeMs : 0, m_host);
}
