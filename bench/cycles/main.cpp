// Connect/disconnect cycles through MainWindow's flow (the panel's buttons),
// with the real helper, OpenVPN and the kit's server, the local site as the
// service. Prints failures and the growth of threads, descriptors and
// resident memory between the first and the last cycle.
#include "benchutil.h"
#include "kitsession.h"
#include "app/connectwidget.h"
#include "app/mainwindow.h"
#include "settings/options.h"
#include "ui_connectwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// The condition is never true, so waitFor runs its full time. Unlike a plain sleep it keeps
// delivering events, so timers and deferred deletions get done.
void settle(int ms)
{
    bench::waitFor([] { return false; }, ms);
}

long openFds()
{
    // What the listing itself opens is in both samples and cancels out, since only the difference
    // is judged.
    return long(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

struct Sample
{
    long threads, fds, rssKb;
};

Sample sample()
{
    return {bench::statusField("Threads:"), openFds(), bench::statusField("VmRSS:")};
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which is when the platform plugin is
    // chosen. A value from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int cycles = argc > 1 ? std::max(1, atoi(argv[1])) : 50;

    KitSession session;
    switch (session.start("bench_cycles")) {
    case KitSession::Start::Ready: break;
    // A machine that cannot run the kit is no failure, hence exit status 0.
    case KitSession::Start::Skipped: return 0;
    case KitSession::Start::Failed: return 1;
    }
    KitFixture &kit = session.kit();
    Options &o = Options::instance();
    // Set after start(), which isolates the settings, so the user's own options are not touched.
    o.setDnsLeaks(false);
    o.setDisableIPv6(false);
    o.setKillSwitch(false);

    int failures = 0;
    QVector<double> connectMs;
    Sample first{}, last{};
    {
        // Lives in this block so that it is destroyed before session.stop() takes the site and the
        // kit down. Both samples are taken while it exists, so they compare like with like.
        MainWindow window;
        window.show();
        ConnectWidget *panel = nullptr;
        // The panel may not exist yet when the window is shown, so each round looks for it again
        // and then waits for it to be visible.
        if (!bench::waitFor([&] {
                panel = window.findChild<ConnectWidget *>();
                return panel && panel->isVisible();
            }, 30000)) {
            std::fprintf(stderr, "bench_cycles: the connect panel never came up\n");
            return 1;
        }
        Ui::ConnectWidget *ui = panel->ui;
        // One round through the buttons; false when either half takes over 20 seconds. The connect
        // time is stored before the disconnect begins, so a cycle that fails only while
        // disconnecting still adds a sample.
        auto cycle = [&]() -> bool {
            QElapsedTimer t;
            t.start();
            ui->tbConnect->click();
            if (!bench::waitFor([ui] { return ui->lblState->text() == QLatin1String("CONNECTED"); }, 20000))
                return false;
            connectMs << double(t.nsecsElapsed()) / 1e6;
            ui->tbDisconnect->click();
            // The label alone is not enough: the next connect should not begin while the old
            // OpenVPN process still runs.
            return bench::waitFor([&] {
                return ui->lblState->text() == QLatin1String("DISCONNECTED")
                       && kit.clientProcesses("openvpn").isEmpty();
            }, 20000);
        };

        // One warm-up cycle: first use of TLS, fonts, the chart's buffers.
        if (!cycle())
            ++failures;
        settle(1500);
        // The warm-up's time is dropped, though a failure in it still counts in the verdict.
        connectMs.clear();
        first = sample();
        for (int i = 0; i < cycles; ++i) {
            // A failure is counted and the cycles go on, so the report shows how many failed.
            if (!cycle()) {
                ++failures;
                // Leave a failed attempt behind cleanly before the next one.
                if (!ui->tbCancelConnecting->isHidden())
                    ui->tbCancelConnecting->click();
                bench::waitFor([&] { return kit.clientProcesses("openvpn").isEmpty(); }, 20000);
            }
        }
        settle(1500);   // the address lookups after the last disconnect end
        last = sample();
    }

    // May be negative when memory was given back, which passes the check below.
    const long rssGrowth = last.rssKb - first.rssKb;
    std::printf("connect/disconnect cycles through MainWindow (kit server, UDP)\n");
    std::printf("  %-28s %d (plus 1 warm-up)\n", "cycles", cycles);
    std::printf("  %-28s %d\n", "failures", failures);
    // With no successful cycle the list is empty and -1 is printed.
    std::printf("  %-28s %.1f ms\n", "median click-to-CONNECTED", bench::median(connectMs));
    std::printf("  %-28s %ld -> %ld (%+ld)\n", "threads", first.threads, last.threads, last.threads - first.threads);
    std::printf("  %-28s %ld -> %ld (%+ld)\n", "open descriptors", first.fds, last.fds, last.fds - first.fds);
    std::printf("  %-28s %ld -> %ld KiB (%+ld KiB, limit 2048)\n", "resident memory", first.rssKb, last.rssKb, rssGrowth);
    // Threads and descriptors may not grow at all. Memory may grow by less than 2048 KiB: from
    // 50000 to 52047 passes, to 52048 does not.
    const bool ok = failures == 0 && last.threads <= first.threads && last.fds <= first.fds && rssGrowth < 2048;
    std::printf("  %-28s %s\n", "verdict", ok ? "ok" : "NOT OK");
    session.stop();
    return ok ? 0 : 1;
}
