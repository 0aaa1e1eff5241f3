// Renders the real main window in each of its states into PNG files for
// review: splash, idle, connecting, connected with a moving chart,
// disconnecting, reconnecting, the server panel with flags and stars, both
// popups and the notices.
// Writes three sets: <outdir>/<n>-<state>-screenshot.png in English at 1x
// (the package's pictures), the same names with "@2x" (English at twice the
// scale) and with "-de" (German at 1x). The "screenshots" target runs it
// under Xvfb. The window starts as in use, with the built-in server list and
// package; it runs itself in a private network namespace (unshare -n, needs
// root), so its first ping pass and web requests never leave the machine.
#include "app/apptranslator.h"
#include "app/connectwidget.h"
#include "app/mainwindow.h"
#include "app/popupwidgets.h"
#include "app/splashwidget.h"
#include "connection/helpercheck.h"
#include "display/gui/art.h"
#include "servers/gui/selectserverwidget.h"
#include "servers/serversmodel.h"
#include "settings/options.h"
#include "status/gui/bandwidthchart.h"
#include "ui_connectwidget.h"
#include "ui_selectserverwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolTip>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// A chart whose clock the program sets, so half an hour of traffic can be
// shown at once.
class ReplayChart : public BandwidthChart
{
public:
    using BandwidthChart::BandwidthChart;
    qint64 now = 0;
protected:
    qint64 clockMs() const override { return now; }
};

QString outDir;
QString nameSuffix; // which set: "", "@2x", "-de"
bool allOk = true;

void settle(int ms = 50)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitFor(const std::function<bool()> &ready, int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!ready() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return ready();
}

void save(const QPixmap &pixmap, const QString &name)
{
    const QString path = outDir + QStringLiteral("/") + name + QStringLiteral("-screenshot") + nameSuffix
        + QStringLiteral(".png");
    const bool ok = !pixmap.isNull() && pixmap.save(path);
    allOk &= ok;
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
}

void saveWindow(QWidget *w, const QString &name)
{
    settle();
    save(w->grab(), name);
}

void savePopup(QWidget *popup, const QString &name)
{
    settle();
    const QPixmap shot = popup->grab();
    const qreal ratio = shot.devicePixelRatio();
    QPixmap canvas(QSize(popup->width() + 40, popup->height() + 40) * ratio);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(QColor(70, 90, 110)); // a desktop behind the translucent corners
    QPainter p(&canvas);
    p.drawPixmap(20, 20, shot);
    p.end();
    save(canvas, name);
}

template<typename T> T *topLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            return t;
    return nullptr;
}

int inner(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    // No service answers: the built-in list and package are used.
    qputenv("VORLENVPN_SERVICE_URL", "https://127.0.0.1:9");
    qputenv("VORLENVPN_FALLBACK_URL", "https://127.0.0.1:9");
    qputenv("VORLENVPN_IPLOOKUP_URL", "https://127.0.0.1:9");
    const QString socket = home.filePath(QStringLiteral("helper.sock"));
    qputenv("VORLENVPN_HELPER_SOCKET", QFile::encodeName(socket));

    display::enableHighDpi();
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("fusion"));
    outDir = QString::fromLocal8Bit(argv[2]);
    nameSuffix = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    if (argc > 3)
        installAppTranslators(QLocale(QString::fromLocal8Bit(argv[3])));
    QDir().mkpath(outDir);
    QLocalServer helper;
    helper.listen(socket);

    auto *window = new MainWindow();
    window->show();
    auto *splash = window->findChild<SplashWidget *>();
    if (!splash) {
        std::printf("FAILED: the splash was not found\n");
        return 1;
    }
    // At once: the internet wait ends with the first pass of the event loop.
    const QString waiting = splash->text();
    save(window->grab(), QStringLiteral("1-splash"));
    waitFor([&] { return splash->text() != waiting; });
    saveWindow(window, QStringLiteral("2-splash-loading"));
    ConnectWidget *panel = nullptr;
    if (!waitFor([&] {
            panel = window->findChild<ConnectWidget *>();
            return panel && panel->isVisible();
        })) {
        std::printf("FAILED: the connect panel did not appear\n");
        return 1;
    }
    auto *select = window->findChild<SelectServerWidget *>();
    if (!select) {
        std::printf("FAILED: the server panel was not built\n");
        return 1;
    }
    panel->ui->lblIP->setText(QStringLiteral("203.0.113.7"));
    saveWindow(window, QStringLiteral("3-idle"));

    panel->setState(ConnectWidget::Connecting);
    saveWindow(window, QStringLiteral("4-connecting"));

    // 31 minutes of traffic that rises and falls, on a chart in place of
    // the panel's own.
    BandwidthChart *original = panel->ui->widgetChart;
    auto *chart = new ReplayChart(original->parentWidget());
    chart->setGeometry(original->geometry());
    chart->stackUnder(panel->ui->lblState);
    original->hide();
    chart->show();
    chart->onConnected();
    quint64 down = 0;
    quint64 up = 0;
    for (qint64 t = 0; t <= 31 * 60 * 1000; t += 1000) {
        const double phase = double(t) / 180000.0;
        down += quint64(450000 + 350000 * std::sin(phase) + 120000 * std::sin(phase * 7));
        up += quint64(60000 + 40000 * std::cos(phase * 3));
        chart->now = t;
        chart->onStatisticsUpdated(down, up);
        if (t == 31 * 60 * 1000 - 3000)
            chart->grab(); // the last paint three seconds ago
    }
    panel->setState(ConnectWidget::Connected);
    panel->setConnected(true);
    panel->ui->lblTime->setText(QStringLiteral("00:31:00"));
    saveWindow(window, QStringLiteral("5-connected"));

    panel->setState(ConnectWidget::Disconnecting);
    saveWindow(window, QStringLiteral("6-disconnecting"));
    panel->setState(ConnectWidget::Idle);
    panel->setConnected(false);

    // The server panel as the connect panel's server button opens it, with
    // answers for the pings this namespace could not send.
    ServersModel *model = select->serversModel();
    const int rows = model->rowCount();
    for (int row = 0; row < rows; ++row) {
        ServerInfo *s = model->serverAt(model->index(row, 0));
        if (!s)
            continue;
        model->onPingFinished(true, 18 + (row * 37) % 230, s->ipaddress);
        if (row % 4 == 1)
            Options::instance().addFavorite(s->ipaddress);
    }
    Options::instance().setRegion(QString::fromLatin1(REGION_ALL));
    panel->hide();
    select->show();
    select->fillRegions();
    select->selectSavedServer();
    saveWindow(window, QStringLiteral("7-servers"));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(select->form()->lblPing, &press);
    saveWindow(window, QStringLiteral("8-servers-by-ping"));

    if (auto *connected = topLevel<PopupWidgetConnected>()) {
        connected->show();
        savePopup(connected, QStringLiteral("9-popup-connected"));
    } else {
        allOk = false;
    }
    if (auto *disconnected = topLevel<PopupWidgetDisconnected>()) {
        disconnected->show();
        savePopup(disconnected, QStringLiteral("10-popup-disconnected"));
    } else {
        allOk = false;
    }
    // The notices a slow network and a missing helper service bring up.
    if (auto *notice = window->findChild<QMessageBox *>(QStringLiteral("builtInListNotice"))) {
        settle();
        save(notice->grab(), QStringLiteral("11-slow-network-notice"));
        notice->close();
    } else {
        allOk = false;
    }
    {
        platform::ServiceAccess missing;
        missing.unit = platform::ServiceControl::unitName(QStringLiteral("VorlenOpenVPNService"));
        QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(),
                        HelperCheck::problemText(missing), QMessageBox::Ok, window);
        box.show();
        settle();
        save(box.grab(), QStringLiteral("12-helper-missing"));
        platform::ServiceAccess closed;
        closed.status = platform::ServiceAccess::NotPermitted;
        closed.group = QStringLiteral("vorlenvpn");
        box.setText(HelperCheck::problemText(closed));
        box.adjustSize();
        settle();
        save(box.grab(), QStringLiteral("13-helper-not-in-group"));
    }
    // A drop inside a run: the window as it waits for OpenVPN to reconnect,
    // and the tray's tooltip meanwhile. Driven through the window's own
    // slots, with the protections that would call the helper off.
    Options::instance().setDnsLeaks(false);
    Options::instance().setDisableIPv6(false);
    select->hide();
    panel->show();
    QMetaObject::invokeMethod(window, "onConnected");
    QMetaObject::invokeMethod(window, "onStateChanged", Q_ARG(QString, QStringLiteral("RECONNECTING")));
    if (auto *connected = topLevel<PopupWidgetConnected>())
        connected->close();
    panel->ui->lblIP->setText(QStringLiteral("203.0.113.7"));
    panel->ui->lblTime->setText(QStringLiteral("00:31:00"));
    saveWindow(window, QStringLiteral("14-reconnecting"));
    if (auto *tray = window->findChild<QSystemTrayIcon *>()) {
        QToolTip::showText(QPoint(200, 200), tray->toolTip());
        settle(300);
        QWidget *tip = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                tip = w;
        if (tip)
            save(tip->grab(), QStringLiteral("15-reconnecting-tray-tooltip"));
        else
            allOk = false;
    }
    window->close();
    delete window;
    return allOk ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 && QByteArray(argv[1]) == "--inner")
        return inner(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (geteuid() != 0 || unshare.isEmpty()) {
        std::printf("screenshots: skipped (needs root and unshare for a private network namespace)\n");
        return 0;
    }
    QCoreApplication core(argc, argv);
    struct Set {
        const char *language;
        const char *scale;
        const char *suffix;
    };
    int result = 0;
    for (const Set &set : {Set{"en", "1", ""}, Set{"en", "2", "@2x"}, Set{"de", "1", "-de"}}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(set.scale));
        p.setProcessEnvironment(env);
        p.start(unshare, {QStringLiteral("--net"), QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("--inner"), out, QLatin1String(set.language), QLatin1String(set.suffix)});
        if (!p.waitForStarted() || !p.waitForFinished(120000)) {
            p.kill();
            std::printf("screenshots: the rendering run did not finish\n");
            return 1;
        }
        result |= p.exitCode();
    }
    return result;
}
