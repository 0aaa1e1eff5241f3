#include "protection/protectionqueue.h"

#include <QPointer>

ProtectionQueue::ProtectionQueue(QObject *parent)
    : QObject(parent)
    , m_worker(new QObject)
{
    m_thread.setObjectName(QStringLiteral("protections"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

ProtectionQueue::~ProtectionQueue()
{
    // Queued after every job: the jobs still run (a quit must still give
    // the internet back), their follow-ups no longer.
    QMetaObject::invokeMethod(m_worker, [this] { m_thread.quit(); }, Qt::QueuedConnection);
    m_thread.wait();
    delete m_worker;   // its thread has ended: nothing else can touch it
}

void ProtectionQueue::post(std::function<void()> job, std::function<void()> done)
{
    ++m_pending;
    QPointer<ProtectionQueue> self(this);
    // Invocations queued to one object run in the order they were posted.
    QMetaObject::invokeMethod(m_worker, [self, job, done] {
        job();
        if (!self)
            return;
        QMetaObject::invokeMethod(self, [self, done] {
            if (self)
                self->finishOne(done);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void ProtectionQueue::finishOne(const std::function<void()> &done)
{
    // Counted off first: a follow-up may run a modal dialog, during which
    // the queue goes on.
    --m_pending;
    if (done)
        done();
    if (m_pending == 0)
        emit drained();
}
