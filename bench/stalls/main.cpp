// The longest stall of the GUI thread for each user action: start-up with a
// list of 10,000 servers, connect, disconnect, the settings dialog and quit,
// through the main window's own flow against the kit's server (real helper
// and OpenVPN). A 1 ms timer ticks on the GUI thread; the longest gap
// between two ticks while an action runs is that action's stall. Work that
// runs in the constructor or the destructor, where no tick can come, counts
// whole. Nested event loops (a modal dialog) keep the timer ticking, so
// they are no stall.
#include "benchutil.h"
#include "kitsession.h"
#include "app/connectwidget.h"
#include "app/mainwindow.h"
#include "display/gui/fontsetup.h"
#include "settings/options.h"
#include "ui_connectwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// With VORLEN_STALL_TRACE=<ms>, every gap of the meter and every event the
// GUI thread spends at least that long on is printed, with its time since
// start, to find what a stall is made of. The marks between the steps also
// print CLOCK_MONOTONIC, the clock of `perf record -k CLOCK_MONOTONIC`, to
// pick a step's samples with `perf report --time`.
QElapsedTimer traceClock;
int traceMs = -1;

void trace(double atMs, double ms, const QByteArray &what)
{
    if (traceMs >= 0)
        std::fprintf(stderr, "trace %9.1f ms %6.1f ms  %s\n", atMs, ms, what.constData());
}

class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            if (traceMs >= 0 && now - m_last >= traceMs)
                trace(traceClock.nsecsElapsed() / 1e6, now - m_last, "meter gap");
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void reset()
    {
        m_last = m_clock.nsecsElapsed() / 1e6;
        m_longest = 0;
    }
    // The longest gap since reset(), the time up to now included.
    double longest() const { return std::max(m_longest, m_clock.nsecsElapsed() / 1e6 - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

QByteArray manyServers(const QByteArray &kitList, int count)
{
    QJsonArray servers = QJsonDocument::fromJson(kitList).array();
    const QJsonObject model = servers.first().toObject();
    for (int i = 1; i < count; ++i) {
        QJsonObject s = model;
        s["hostname"] = QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0'));
        s["name"] = QStringLiteral("s%1.vorlenvpn.example").arg(i);
        // Addresses no route leads to inside the client namespace: their
        // pings fail at once.
        s["ipaddress"] = QStringLiteral("203.0.%1.%2").arg(i / 250).arg(1 + i % 250);
        s["location"] = QStringLiteral("City %1").arg(i % 400);
        servers.append(s);
    }
    return QJsonDocument(servers).toJson(QJsonDocument::Compact);
}

class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (traceMs < 0 || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // The class's name is static: it outlives a receiver the event deletes.
        const char *className = receiver->metaObject()->className();
        const int type = event->type();
        ++m_depth;
        const qint64 start = traceClock.nsecsElapsed();
        const bool done = QApplication::notify(receiver, event);
        const double ms = (traceClock.nsecsElapsed() - start) / 1e6;
        --m_depth;
        if (ms >= traceMs)
            trace(start / 1e6, ms, "event " + QByteArray::number(type) + " to " + className);
        return done;
    }

private:
    int m_depth = 0;
};

void mark(const char *what)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    trace(traceClock.nsecsElapsed() / 1e6, 0,
          QByteArray(what) + " (monotonic " + QByteArray::number(now.tv_sec + now.tv_nsec / 1e9, 'f', 6) + ')');
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtFatalMsg || type == QtCriticalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quiet);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    traceClock.start();
    bool traced = false;
    traceMs = qEnvironmentVariableIntValue("VORLEN_STALL_TRACE", &traced);
    if (!traced)
        traceMs = -1;
    display::FontSetup fontSetup;   // as the program's main() does
    TracingApplication app(argc, argv);
    // As the program's main() sets it up before it builds the window.
    QApplication::setStyle(QStringLiteral("fusion"));
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;

    KitSession session;
    const auto servers = [count](const QByteArray &kitList) { return manyServers(kitList, count); };
    switch (session.start("bench_stalls", servers)) {
    case KitSession::Start::Ready: break;
    case KitSession::Start::Skipped: return 0;
    case KitSession::Start::Failed: return 1;
    }
    KitFixture &kit = session.kit();
    Options &o = Options::instance();
    // Every protection on: their helper commands are part of each action.
    // The kit's helper keeps them inside the client namespace (its own
    // routes and firewall, a private resolv.conf).
    o.setDnsLeaks(true);
    o.setDisableIPv6(true);
    o.setKillSwitch(true);
    o.setWebRTC(false);   // switched on in the settings dialog below

    StallMeter meter;
    struct Row { const char *action; double stallMs; bool ok; };
    QVector<Row> rows;

    meter.reset();
    QElapsedTimer built;
    built.start();
    mark("window's constructor begins");
    auto *window = new MainWindow();
    const double constructorMs = built.nsecsElapsed() / 1e6;
    mark("window's constructor ends");
    window->show();
    mark("window shown");
    // The connect panel is built after the first paint.
    ConnectWidget *panel = nullptr;
    bool ok = bench::waitFor([&] {
        panel = window->findChild<ConnectWidget *>();
        return panel && panel->isVisible();
    }, 60000);
    bench::waitFor([] { return false; }, 1500);   // the first ping pass's results come in
    mark("start-up measured");
    rows.append({"start-up (to the connect panel)", std::max(constructorMs, meter.longest()), ok});
    if (!ok) {
        std::fprintf(stderr, "bench_stalls: the connect panel never came up\n");
        return 1;
    }
    Ui::ConnectWidget *ui = panel->ui;

    for (int round = 0; round < 2; ++round) {   // the first round warms up
        meter.reset();
        ui->tbConnect->click();
        ok = bench::waitFor([ui] { return ui->lblState->text() == QLatin1String("CONNECTED"); }, 30000);
        bench::waitFor([] { return false; }, 1500);   // the address lookup after a connect
        const double connectStall = meter.longest();
        meter.reset();
        ui->tbDisconnect->click();
        const bool down = bench::waitFor([&] {
            return ui->lblState->text() == QLatin1String("DISCONNECTED") && kit.clientProcesses("openvpn").isEmpty();
        }, 30000);
        bench::waitFor([] { return false; }, 1500);
        if (round == 1) {
            rows.append({"connect (to CONNECTED)", connectStall, ok});
            rows.append({"disconnect (to DISCONNECTED)", meter.longest(), down});
        }
    }

    // The settings dialog, opened from the menu and closed with OK after
    // switching WebRTC protection on (its four firewall rules follow).
    meter.reset();
    QTimer::singleShot(300, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("DialogSettings") && w->isVisible()) {
                if (auto *webRTC = w->findChild<QCheckBox *>(QStringLiteral("cbWebRTC")))
                    webRTC->setChecked(true);
                if (auto *okButton = w->findChild<QPushButton *>(QStringLiteral("btnOk")))
                    okButton->click();
            }
        }
    });
    const bool invoked = QMetaObject::invokeMethod(window, "onMenuSettings");
    bench::waitFor([] { return false; }, 500);
    rows.append({"settings (open, OK)", meter.longest(), invoked && Options::instance().webRTC()});

    // Quit with the tunnel up, as the user's quit runs: the close, the
    // tunnel going down and the protections undoing their changes while the
    // event loop turns, the program's quit request, the clean-up at
    // aboutToQuit and the window's destructor (no tick comes in these last
    // two: they count whole).
    ui->tbConnect->click();
    ok = bench::waitFor([ui] { return ui->lblState->text() == QLatin1String("CONNECTED"); }, 30000);
    bench::waitFor([] { return false; }, 1500);
    meter.reset();
    window->close();
    QTimer bound;
    bound.setSingleShot(true);
    bool quitCame = true;
    QObject::connect(&bound, &QTimer::timeout, &app, [&] { quitCame = false; QCoreApplication::quit(); });
    bound.start(30000);
    app.exec();
    delete window;
    const double quitStall = meter.longest();
    const bool nothingLeft = kit.clientProcesses("openvpn").isEmpty();
    rows.append({"quit (tunnel up)", quitStall, ok && quitCame && nothingLeft});

    std::printf("longest GUI-thread stall per action (%d servers, kit server, UDP)\n", count);
    std::printf("  %-34s %10s %8s\n", "action", "stall", "target");
    bool all = true;
    for (const Row &r : rows) {
        std::printf("  %-34s %7.1f ms %5d ms%s\n", r.action, r.stallMs, 50, r.ok ? "" : "  (action failed)");
        all = all && r.ok;
    }
    bench::waitFor([&] { return kit.clientProcesses("openvpn").isEmpty(); }, 15000);
    session.stop();
    return all ? 0 : 1;
}
