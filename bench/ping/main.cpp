// One ping pass over 1,000 and 10,000 loopback targets (every 127.x.y.z
// answers on lo), through PingWrapper and the shared engine as the model
// uses them. Prints wall time, peak threads and the extra memory.
#include "platform/icmpecho.h"
#include "servers/pingwrapper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

long statusField(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(int(strlen(name))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(msg));
}

struct PassResult
{
    qint64 wallMs = 0;
    long peakThreads = 0;
    long extraKb = 0;
    int answered = 0;
    int failed = 0;
};

PassResult pass(int n)
{
    PassResult r;
    const long baseThreads = statusField("Threads:");
    const long baseRss = statusField("VmRSS:");
    r.peakThreads = baseThreads;
    long peakRss = baseRss;

    std::vector<std::unique_ptr<PingWrapper>> wrappers;
    wrappers.reserve(size_t(n));
    int done = 0;
    for (int i = 0; i < n; ++i) {
        const QString host = QStringLiteral("127.%1.%2.%3").arg(1 + i / 62500).arg(i / 250 % 250).arg(i % 250 + 1);
        wrappers.push_back(std::make_unique<PingWrapper>(host));
        QObject::connect(wrappers.back().get(), &PingWrapper::pingFinished, [&](bool ok) {
            ++done;
            ok ? ++r.answered : ++r.failed;
        });
    }

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        r.peakThreads = qMax(r.peakThreads, statusField("Threads:"));
        peakRss = qMax(peakRss, statusField("VmRSS:"));
    });
    sampler.start(5);

    QElapsedTimer t;
    t.start();
    for (auto &w : wrappers)
        w->start(QThread::LowPriority);
    while (done < n)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    r.wallMs = t.elapsed();
    sampler.stop();
    r.peakThreads = qMax(r.peakThreads, statusField("Threads:"));
    peakRss = qMax(peakRss, statusField("VmRSS:"));
    r.extraKb = peakRss - baseRss;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);   // one debug line per failed echo otherwise
    QString why;
    if (!platform::openIcmpEchoChannel(&why)) {
        printf("ping: skipped: %s\n", qPrintable(why));
        return 0;
    }
    printf("%-26s %10s %10s %12s %10s %8s\n", "ping pass", "wall ms", "target ms", "peak threads", "extra MB", "answered");
    for (int n : {1000, 10000}) {
        const PassResult r = pass(n);
        printf("%-26s %10lld %10d %12ld %10.1f %5d/%d\n", qPrintable(QStringLiteral("%1 loopback targets").arg(n)),
               r.wallMs, n == 10000 ? 2500 : platform::ICMP_ECHO_TIMEOUT_MS, r.peakThreads, r.extraKb / 1024.0,
               r.answered, n);
    }
    printf("(targets for 10,000: under 2500 ms, at most 16 threads, under 50 MB extra)\n");
    return 0;
}
