// One ping pass over 1,000 and 10,000 loopback targets (every 127.x.y.z
// answers on lo), through PingWrapper and the shared engine as the model
// uses them. Prints wall time, peak threads and the extra memory.
#include "benchutil.h"
#include "platform/icmpecho.h"
#include "servers/pingengine.h"
#include "servers/pingwrapper.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(msg));
}

// peakThreads is the process's whole count, whereas extraKb is the growth over the resident memory
// before the pass.
struct PassResult
{
    qint64 wallMs = 0;
    long peakThreads = 0;
    long extraKb = 0;
    int answered = 0;
    int failed = 0;
};

// Runs the ip tool and waits for it. True only for a normal exit with status 0 within 10 seconds;
// a tool that cannot be started gives false as well.
bool ip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A namespace where 10.77.0.0/16 is routed to a neighbour nobody answers
// for: every echo leaves and none comes back, the worst case of a pass.
class SilentNetns
{
public:
    SilentNetns() : name(QStringLiteral("vorlen-benchping-%1").arg(::getpid()))
    {
        // Removes namespaces left by runs that ended without their destructor. The third part of
        // the name is the process id: for vorlen-benchping-4321 the namespace goes only if
        // /proc/4321 does not exist, so a run in progress keeps its own.
        for (const QString &e : QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System)) {
            const QString pid = e.section(QLatin1Char('-'), 2, 2);
            if (e.startsWith(QLatin1String("vorlen-benchping-")) && !QFile::exists(QStringLiteral("/proc/") + pid))
                ip({"netns", "delete", e});
        }
        // Stops at the first step that fails and leaves ok false; the root check comes first, so
        // without root no command is tried. The fixed neighbour entry matters: without it the
        // kernel would ask for the address, get no reply and report the host unreachable instead
        // of sending the echoes.
        ok = ::geteuid() == 0 && ip({"netns", "add", name}) && ip({"-n", name, "link", "set", "lo", "up"})
             && ip({"-n", name, "link", "add", "vb0", "type", "veth", "peer", "name", "vb1"})
             && ip({"-n", name, "addr", "add", "10.76.0.1/24", "dev", "vb0"})
             && ip({"-n", name, "link", "set", "vb0", "up"}) && ip({"-n", name, "link", "set", "vb1", "up"})
             && ip({"-n", name, "neigh", "replace", "10.76.0.2", "lladdr", "02:00:00:00:76:02", "dev", "vb0"})
             && ip({"-n", name, "route", "add", "10.77.0.0/16", "via", "10.76.0.2"});
    }
    // Also runs after a set-up that stopped half-way, so a partly built namespace is removed too.
    ~SilentNetns() { ip({"netns", "delete", name}); }

    PingEngine::ChannelFactory factory() const
    {
        // Copied into the function, which therefore does not depend on this object staying alive.
        const QString n = name;
        return [n](QString *error) -> std::unique_ptr<platform::IcmpEchoChannel> {
            // The namespace belongs to the thread, not to the process, so the way back is taken
            // from thread-self. The engine may call this from a thread other than the main one.
            const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            const int fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + n).constData(), O_RDONLY | O_CLOEXEC);
            std::unique_ptr<platform::IcmpEchoChannel> c;
            if (home >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0) {
                // A socket stays in the namespace it was created in. The thread can therefore go
                // home right after, and the channel still sends into the silent one.
                c = platform::openIcmpEchoChannel(error);
                ::setns(home, CLONE_NEWNET);
            }
            if (fd >= 0)
                ::close(fd);
            if (home >= 0)
                ::close(home);
            return c;
        };
    }

    QString name;
    bool ok = false;
};

// Without an engine the wrappers use the shared one, and without a prefix the targets are loopback
// addresses.
PassResult pass(int n, PingEngine *engine = nullptr, const char *prefix = nullptr)
{
    PassResult r;
    // Both baselines are read before the wrappers are made, so their memory counts as part of the
    // pass.
    const long baseThreads = bench::statusField("Threads:");
    const long baseRss = bench::statusField("VmRSS:");
    r.peakThreads = baseThreads;
    long peakRss = baseRss;

    std::vector<std::unique_ptr<PingWrapper>> wrappers;
    wrappers.reserve(size_t(n));
    int done = 0;
    for (int i = 0; i < n; ++i) {
        const QString host = prefix ? QStringLiteral("%1.%2.%3").arg(QLatin1String(prefix)).arg(i / 250).arg(i % 250 + 1)
                                    : QStringLiteral("127.%1.%2.%3").arg(1 + i / 62500).arg(i / 250 % 250).arg(i % 250 + 1);
        wrappers.push_back(engine ? std::make_unique<PingWrapper>(host, engine) : std::make_unique<PingWrapper>(host));
        // The wait below ends when done reaches n, so it relies on one report from each wrapper,
        // answered or not. The references to r and done hold because the function does not return
        // before that.
        QObject::connect(wrappers.back().get(), &PingWrapper::pingFinished, [&](bool ok) {
            ++done;
            ok ? ++r.answered : ++r.failed;
        });
    }

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        r.peakThreads = qMax(r.peakThreads, bench::statusField("Threads:"));
        peakRss = qMax(peakRss, bench::statusField("VmRSS:"));
    });
    // The timer fires only while events are processed, so nothing is sampled during the loop that
    // starts the wrappers. It also wakes the wait below regularly.
    sampler.start(5);

    QElapsedTimer t;
    t.start();
    for (auto &w : wrappers)
        w->start(QThread::LowPriority);
    while (done < n)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    r.wallMs = t.elapsed();
    sampler.stop();
    // One last reading, in case the pass ended before the sampler first fired.
    r.peakThreads = qMax(r.peakThreads, bench::statusField("Threads:"));
    peakRss = qMax(peakRss, bench::statusField("VmRSS:"));
    r.extraKb = peakRss - baseRss;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);   // one debug line per failed echo otherwise
    QString why;
    // The channel opened for this test is closed again at once; it only shows whether echoes can
    // be sent here.
    if (!platform::openIcmpEchoChannel(&why)) {
        printf("ping: skipped: %s\n", qPrintable(why));
        return 0;
    }
    printf("%-26s %10s %10s %12s %10s %8s\n", "ping pass", "wall ms", "target ms", "peak threads", "extra MB", "answered");
    // The smaller pass has a single echo's time-out as its target, the larger one 2500 ms.
    for (int n : {1000, 10000}) {
        const PassResult r = pass(n);
        printf("%-26s %10lld %10d %12ld %10.1f %5d/%d\n", qPrintable(QStringLiteral("%1 loopback targets").arg(n)),
               r.wallMs, n == 10000 ? 2500 : platform::ICMP_ECHO_TIMEOUT_MS, r.peakThreads, r.extraKb / 1024.0,
               r.answered, n);
    }
    SilentNetns silent;
    if (silent.ok) {
        // Declared inside the block, so the engine and its channels are gone before silent deletes
        // the namespace.
        PingEngine engine(silent.factory());
        // No echo is answered, so each target has to wait out its time-out and the answered column
        // should show 0.
        const PassResult r = pass(10000, &engine, "10.77");
        printf("%-26s %10lld %10d %12ld %10.1f %5d/%d\n", "10000 unanswered (netns)", r.wallMs, 2500, r.peakThreads,
               r.extraKb / 1024.0, r.answered, 10000);
    } else {
        printf("%-26s skipped: needs root and network namespaces\n", "10000 unanswered (netns)");
    }
    printf("(targets for 10,000: under 2500 ms, at most 16 threads, under 50 MB extra)\n");
    // The figures are only printed: a missed target does not change the exit status.
    return 0;
}
