// Start-up of the real main window with the built-in server list and
// package and no network: time from process start to the connect panel on
// screen (offscreen), and resident memory once the program idles.
// It runs itself inside a fresh network namespace (unshare -n), where even
// loopback is down, so the first ping pass over the built-in servers and
// every web request fail at once without anything leaving the machine.
#include "benchutil.h"
#include "app/mainwindow.h"
#include "display/gui/fontsetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Milliseconds since this process was started by the kernel.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    return (up - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtFatalMsg || type == QtCriticalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

class PanelWatcher : public QObject
{
public:
    double shownAtMs = -1;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (shownAtMs < 0 && e->type() == QEvent::Show && o->objectName() == QLatin1String("ConnectWidget"))
            shownAtMs = msSinceProcessStart();
        return false;
    }
};

int inner(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every service on a loopback port that cannot answer: no network.
    qputenv("VORLENVPN_SERVICE_URL", "https://127.0.0.1:9");
    qputenv("VORLENVPN_FALLBACK_URL", "https://127.0.0.1:9");
    qputenv("VORLENVPN_IPLOOKUP_URL", "https://127.0.0.1:9");
    const QString socket = home.filePath(QStringLiteral("helper.sock"));
    qputenv("VORLENVPN_HELPER_SOCKET", QFile::encodeName(socket));
    qInstallMessageHandler(quiet);

    display::FontSetup fontSetup;   // as the program's main() does
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("fusion"));
    QLocalServer helper; // the helper service counts as running when it answers
    helper.listen(socket);

    PanelWatcher watcher;
    app.installEventFilter(&watcher);
    const double appAt = msSinceProcessStart();
    auto *window = new MainWindow();
    window->show();
    const double shownAt = msSinceProcessStart();

    QTimer::singleShot(15000, &app, &QCoreApplication::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (watcher.shownAtMs >= 0) {
            poll.stop();
            // Let start-up settle (workers end, first paint done), then measure.
            QTimer::singleShot(2000, &app, &QCoreApplication::quit);
        }
    });
    poll.start(10);
    app.exec();
    const long rssKb = bench::statusField("VmRSS:");
    delete window;

    if (watcher.shownAtMs < 0) {
        std::printf("startup: the connect panel did not appear within 15 s\n");
        return 1;
    }
    std::printf("%-44s %8s %10s\n", "start-up (built-in list and package, no network)", "value", "target");
    std::printf("%-44s %6.0f ms %7s ms\n", "  process start to QApplication ready", appAt, "-");
    std::printf("%-44s %6.0f ms %7s ms\n", "  process start to main window shown", shownAt, "-");
    std::printf("%-44s %6.0f ms %7d ms\n", "  process start to connect panel shown", watcher.shownAtMs, 1300);
    // The panel waits for the first ping pass (one second), never less: the
    // unit test checks only the order, this is the bound.
    std::printf("%-44s %6.0f ms %7s ms\n", "  main window shown to connect panel", watcher.shownAtMs - shownAt, ">=1000");
    std::printf("%-44s %6.1f MB %7d MB\n", "  idle resident memory after start-up", rssKb / 1024.0, 80);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && QByteArray(argv[1]) == "--inner")
        return inner(argc, argv);
    // Run again inside a network namespace of our own.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (geteuid() != 0 || unshare.isEmpty()) {
        std::printf("startup: skipped (needs root and unshare for a private network namespace)\n");
        return 0;
    }
    QCoreApplication core(argc, argv);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(unshare, {QStringLiteral("--net"), QStringLiteral("--"),
                      QCoreApplication::applicationFilePath(), QStringLiteral("--inner")});
    if (!p.waitForStarted() || !p.waitForFinished(60000)) {
        p.kill();
        std::printf("startup: the measured run did not finish\n");
        return 1;
    }
    return p.exitCode();
}
