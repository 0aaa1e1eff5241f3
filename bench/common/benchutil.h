#pragma once
// What the benchmarks share: waiting with the event loop turning, the
// median of a run of samples, and the process's own figures.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <functional>

namespace bench {

// Runs events until done() or ms have passed; false on time-out. Sleeps
// 0.2 ms between rounds, short beside the times measured with it.
inline bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// -1 for no samples.
inline double median(QVector<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    const int n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A number field of /proc/self/status ("Threads:", "VmRSS:" in kB), or -1.
inline long statusField(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(int(std::strlen(name))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace bench
