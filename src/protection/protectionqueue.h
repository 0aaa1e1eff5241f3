#pragma once
#include <QObject>
#include <QThread>

#include <functional>

// Runs the leak protections' work (helper service command lines, route and
// adapter queries) on one thread of its own, one job after the other in the
// order they were posted, so the GUI thread never waits for the helper. A
// job's follow-up runs afterwards on the thread that owns the queue.
//
// Jobs call the protection objects from the worker; while any job is
// queued, the owner leaves those objects to the queue (it reads their state
// in a follow-up, or after drained()).
class ProtectionQueue : public QObject
{
    Q_OBJECT
public:
    explicit ProtectionQueue(QObject *parent = nullptr);
    // Runs what is still queued, then ends the thread.
    ~ProtectionQueue() override;

    // job runs on the worker after every job posted before it; then done,
    // when given, on the owner's thread (dropped once the queue is gone).
    void post(std::function<void()> job, std::function<void()> done = {});

    // Nothing queued or running, follow-ups included.
    bool isIdle() const { return m_pending == 0; }

signals:
    // The last job posted has run and its follow-up with it.
    void drained();

private:
    void finishOne(const std::function<void()> &done);

    QThread m_thread;
    QObject *m_worker;   // lives on m_thread; the jobs run in its event loop
    int m_pending = 0;   // owner's thread only
};
