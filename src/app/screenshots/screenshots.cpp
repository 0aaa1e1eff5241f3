// Renders the main window in each of its states into PNG files for review:
// splash, idle, connecting, connected with a moving chart, the server panel
// with flags and stars, and both popups. Run under Xvfb (see the
// "screenshots" target); writes <outdir>/*screenshot*.png.
#include "app/appfonts.h"
#include "app/captionwidget.h"
#include "app/connectwidget.h"
#include "app/popupwidgets.h"
#include "app/splashwidget.h"
#include "servers/gui/selectserverwidget.h"
#include "servers/serversmodel.h"
#include "settings/options.h"
#include "status/gui/bandwidthchart.h"
#include "ui_connectwidget.h"
#include "ui_selectserverwidget.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <cmath>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTableView>

#include <cstdio>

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

// The frameless window: caption on top, one panel below.
class Frame : public QWidget
{
public:
    Frame()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        resize(344, 634);
        caption = new CaptionWidget(this);
        caption->setGeometry(0, 0, 345, 54);
    }
    void showPanel(QWidget *panel)
    {
        for (QWidget *p : panels)
            p->hide();
        panel->setParent(this);
        panel->setGeometry(0, 54, 345, 580);
        panel->show();
        if (!panels.contains(panel))
            panels.append(panel);
    }
    CaptionWidget *caption;
    QList<QWidget *> panels;
};

static QString outDir;

static bool save(QWidget *w, const QString &name)
{
    QApplication::processEvents();
    const QString path = outDir + QStringLiteral("/") + name + QStringLiteral("-screenshot.png");
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

static bool savePopup(QWidget *popup, const QString &name)
{
    QImage canvas(popup->width() + 40, popup->height() + 40, QImage::Format_ARGB32);
    canvas.fill(QColor(70, 90, 110)); // a desktop behind the translucent corners
    QPainter p(&canvas);
    p.drawPixmap(20, 20, popup->grab());
    p.end();
    const QString path = outDir + QStringLiteral("/") + name + QStringLiteral("-screenshot.png");
    const bool ok = canvas.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

static ServerInfo *server(const char *host, const char *location, const char *region, const char *code, int n)
{
    auto *s = new ServerInfo;
    s->hostname = QLatin1String(host);
    s->name = s->hostname + QStringLiteral(".example");
    s->ipaddress = QStringLiteral("127.0.0.%1").arg(n); // never pinged here
    s->location = QLatin1String(location);
    s->region = QLatin1String(region);
    s->countryCode = QLatin1String(code);
    s->countryName = QLatin1String(code);
    s->protocols = PROTO_OPENVPN;
    s->topologies = TOPO_SHARED;
    return s;
}

int main(int argc, char *argv[])
{
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("fusion"));
    QCoreApplication::setOrganizationName(QStringLiteral("VorlenVPN-screenshots"));
    QCoreApplication::setApplicationName(QStringLiteral("VorlenVPN-screenshots"));
    registerAppFonts();
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(outDir);
    bool ok = true;

    Frame frame;
    frame.show();

    auto *splash = new SplashWidget;
    splash->setText(QStringLiteral("Waiting for\ninternet connection..."));
    frame.showPanel(splash);
    ok &= save(&frame, QStringLiteral("1-splash"));
    splash->setText(QStringLiteral("Getting list of servers.\nPlease wait..."));
    ok &= save(&frame, QStringLiteral("2-splash-loading"));

    auto *panel = new ConnectWidget;
    auto *original = panel->ui->widgetChart;
    auto *chart = new ReplayChart(original->parentWidget());
    chart->setGeometry(original->geometry());
    original->hide();
    frame.showPanel(panel);
    panel->setServerText(QStringLiteral("Lisbon, PT"));
    panel->ui->lblIP->setText(QStringLiteral("203.0.113.7"));
    panel->ui->lblProtocol->setText(QStringLiteral("OPENVPN - 256 BIT"));
    panel->ui->lblTopology->setText(QStringLiteral("SHARED"));
    panel->setState(0);
    panel->setConnected(false);
    ok &= save(&frame, QStringLiteral("3-idle"));

    panel->setState(1);
    ok &= save(&frame, QStringLiteral("4-connecting"));

    // 31 minutes of traffic that rises and falls.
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
            chart->grab(); // a paint three seconds ago: current rates over 3 s
    }
    panel->setState(2);
    panel->setConnected(true);
    panel->ui->lblTime->setText(QStringLiteral("00:31:00"));
    ok &= save(&frame, QStringLiteral("5-connected"));

    panel->setState(3);
    ok &= save(&frame, QStringLiteral("6-disconnecting"));

    const QVector<ServerInfo *> servers{
        server("pt1", "Lisbon", "Europe", "PT", 31), server("de1", "Frankfurt", "Europe", "DE", 32),
        server("nl1", "Amsterdam", "Europe", "NL", 33), server("gb1", "London", "Europe", "GB", 34),
        server("us1", "New York", "America", "US", 35), server("ca1", "Toronto", "America", "CA", 36),
        server("jp1", "Tokyo", "Asia", "JP", 37), server("sg1", "Singapore", "Asia", "SG", 38),
        server("br1", "Sao Paulo", "America", "BR", 39), server("se1", "Stockholm", "Europe", "SE", 40)};
    Options::instance().addFavorite(QStringLiteral("127.0.0.31"));
    Options::instance().addFavorite(QStringLiteral("127.0.0.37"));
    auto *select = new SelectServerWidget;
    frame.showPanel(select);
    select->setServers(servers);
    const int pings[] = {48, 22, 19, 27, 95, 110, 240, 210, 180, 35};
    for (int i = 0; i < servers.size(); ++i)
        select->serversModel()->onPingFinished(true, pings[i], servers[i]->ipaddress);
    select->fillRegions();
    select->form()->tableView->selectRow(2);
    ok &= save(&frame, QStringLiteral("7-servers"));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(select->form()->lblPing, &press);
    ok &= save(&frame, QStringLiteral("8-servers-by-ping"));

    PopupWidgetConnected connected;
    connected.setLocation(QStringLiteral("Lisbon"));
    connected.show();
    ok &= savePopup(&connected, QStringLiteral("9-popup-connected"));
    PopupWidgetDisconnected disconnected;
    disconnected.show();
    ok &= savePopup(&disconnected, QStringLiteral("10-popup-disconnected"));

    return ok ? 0 : 1;
}
