#include "settings/gui/dialogsettings.h"
#include "ui_dialogsettings.h"

#include "configs/ovpnconfigs.h"
#include "display/gui/dialogplacer.h"
#include "platform/autorun.h"
#include "settings/codes.h"
#include "settings/options.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <iterator>

DialogSettings::DialogSettings(QWidget *parent, const OVPNConfigs *configs,
                               const QMap<int, QList<int>> &protocolTopologies, bool connectionEditable)
    : QDialog(parent), ui(new Ui::DialogSettings), protocolTopologies(protocolTopologies),
      configs(configs)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    // One entry per protocol, in the table's order: an entry's index is what
    // protocolForIndex() maps.
    ui->cbProtocol->clear();
    for (const codes::ProtocolText &p : codes::kProtocols)
        ui->cbProtocol->addItem(codes::shown(p.dialogText));

    connect(ui->btnOk, &QPushButton::clicked, this, &DialogSettings::onOk);
    connect(ui->cbProtocol, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DialogSettings::onCurrentProtocolChanged);
    connect(ui->cbTopology, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DialogSettings::onCurrentTopologyChanged);
    connect(ui->cbOpenVPNProtocol, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DialogSettings::onCurrentOpenVPNProtocolChanged);

    Options &options = Options::instance();
    ui->edUsername->setText(options.username());
    // A keyring that has not answered yet must not hold the dialog up: the
    // password and where it is kept follow when it does.
    if (options.credentialStorePending())
        connect(&options, &Options::credentialStoreAnswered, this, &DialogSettings::showPassword);
    else
        showPassword();

    // Every combo item carries its code as data; what it shows is only
    // for reading (and translated).
    {
        const QSignalBlocker blocker(ui->cbTopology);
        ui->cbTopology->clear();
        for (const codes::TopologyText &t : codes::kTopologies)
            ui->cbTopology->addItem(codes::shown(t.dialogText), t.code);
        const int at = ui->cbTopology->findData(options.topology());
        if (at >= 0)
            ui->cbTopology->setCurrentIndex(at);
    }

    const int protocolIndex = indexForProtocol(options.protocol());
    if (protocolIndex >= 0)
        ui->cbProtocol->setCurrentIndex(protocolIndex);
    onCurrentProtocolChanged(ui->cbProtocol->currentIndex());

    const int transport = options.openVpnProtocol() == TRANSPORT_TCP ? TRANSPORT_TCP : TRANSPORT_UDP;
    const int transportAt = ui->cbOpenVPNProtocol->findData(transport);
    if (transportAt >= 0)
        ui->cbOpenVPNProtocol->setCurrentIndex(transportAt);
    if (ui->cbOpenVPNProtocol->count() > 0)
        onCurrentOpenVPNProtocolChanged(ui->cbOpenVPNProtocol->currentIndex());

    if (options.openVpnPort() == OPENVPN_PORT_AUTOMATIC) {
        ui->cbOpenVPNPort->setCurrentIndex(0);
    } else {
        const int at = ui->cbOpenVPNPort->findData(options.openVpnPort());
        if (at >= 0)
            ui->cbOpenVPNPort->setCurrentIndex(at);
    }

    ui->cbKillSwitch->setChecked(options.killSwitch());
    ui->cbDnsLeaks->setChecked(options.dnsLeaks());
    ui->cbWebRTC->setChecked(options.webRTC());
    ui->cbDisableIPv6->setChecked(options.disableIPv6());
    ui->cbAutoReconnect->setChecked(options.autoReconnect());
    ui->cbAutoConnect->setChecked(options.connectOnStart());
    ui->cbAutorun->setChecked(options.autorun());
    ui->cbMinimizeToTray->setChecked(options.minimizeToTray());
    ui->cbCheckUpdates->setChecked(options.checkUpdate());

    ui->groupBox_2->setEnabled(connectionEditable);

    fitToContent();
    QTimer::singleShot(0, this, &DialogSettings::setToDesktopCenter);
}

DialogSettings::~DialogSettings()
{
    delete ui;
}

void DialogSettings::showPassword()
{
    const Options &options = Options::instance();
    // What the user typed meanwhile stays.
    if (!ui->edPassword->isModified())
        ui->edPassword->setText(options.password());
    if (!options.passwordInCredentialStore() && !findChild<QLabel *>(QStringLiteral("lblPasswordKept"))) {
        auto *where = new QLabel(tr("No keyring answered: the password is kept enciphered in the "
                                    "settings file, which only your account can read."), this);
        where->setObjectName(QStringLiteral("lblPasswordKept"));
        where->setWordWrap(true);
        ui->formLayout_2->addRow(where);
        // The keyring may answer once the dialog is shown: it grows to
        // keep the notice out of the scroll area where the screen has room.
        if (isVisible()) {
            fitToContent();
            setToDesktopCenter();
        }
    }
}

void DialogSettings::fitToContent()
{
    // As tall as the pages and buttons ask; on a short screen the placement
    // takes it down to the room there is, and the pages scroll.
    layout()->activate();
    // Laid out, the pages know their width and so their wrapped height.
    ui->scrollArea->updateGeometry();
    resize(width(), sizeHint().height());
}

int DialogSettings::protocolForIndex(int index)
{
    // The list has one entry per row of the table; past its end stands the
    // last one.
    const int last = int(std::size(codes::kProtocols)) - 1;
    return codes::kProtocols[index >= 0 && index < last ? index : last].code;
}

int DialogSettings::indexForProtocol(int protocol)
{
    return codes::indexOf(codes::kProtocols, protocol);
}

int DialogSettings::selectedTopology() const
{
    const QVariant code = ui->cbTopology->currentData();
    return code.isValid() ? code.toInt() : TOPO_SHARED;
}

int DialogSettings::selectedTransport() const
{
    const QVariant code = ui->cbOpenVPNProtocol->currentData();
    return code.isValid() ? code.toInt() : TRANSPORT_TCP;
}

void DialogSettings::onOk()
{
    Options &options = Options::instance();
    options.setUsername(ui->edUsername->text());
    // Before the keyring's answer the field is empty only for want of it.
    if (!options.credentialStorePending() || ui->edPassword->isModified())
        options.setPassword(ui->edPassword->text());
    options.setTopology(selectedTopology());
    options.setProtocol(protocolForIndex(ui->cbProtocol->currentIndex()));
    if (ui->cbProtocol->currentIndex() == 0) {
        options.setOpenVpnProtocol(selectedTransport());
        const QVariant port = ui->cbOpenVPNPort->currentData();
        options.setOpenVpnPort(port.isValid() ? port.toInt() : OPENVPN_PORT_AUTOMATIC);
    }
    options.setKillSwitch(ui->cbKillSwitch->isChecked());
    options.setDnsLeaks(ui->cbDnsLeaks->isChecked());
    options.setWebRTC(ui->cbWebRTC->isChecked());
    options.setDisableIPv6(ui->cbDisableIPv6->isChecked());
    options.setConnectOnStart(ui->cbAutoConnect->isChecked());
    options.setAutorun(ui->cbAutorun->isChecked());
    options.setAutoReconnect(ui->cbAutoReconnect->isChecked());
    options.setCheckUpdate(ui->cbCheckUpdates->isChecked());
    options.setMinimizeToTray(ui->cbMinimizeToTray->isChecked());
    applyAutorun();
    accept();
}

void DialogSettings::applyAutorun()
{
    platform::applyAutorun(ui->cbAutorun->isChecked(), QCoreApplication::applicationFilePath());
}

void DialogSettings::onCurrentProtocolChanged(int index)
{
    ui->cbOpenVPNProtocol->setEnabled(index == 0);
    ui->cbOpenVPNPort->setEnabled(index == 0);

    {
        const QSignalBlocker blocker(ui->cbTopology);
        const QVariant previous = ui->cbTopology->currentData();
        ui->cbTopology->clear();
        const QList<int> offered = protocolTopologies.value(protocolForIndex(ui->cbProtocol->currentIndex()));
        for (const codes::TopologyText &t : codes::kTopologies) {
            if (offered.contains(t.code))
                ui->cbTopology->addItem(codes::shown(t.dialogText), t.code);
        }
        const int at = ui->cbTopology->findData(previous);
        ui->cbTopology->setCurrentIndex(at >= 0 ? at : 0);
    }
    onCurrentTopologyChanged(ui->cbTopology->currentIndex());
}

void DialogSettings::onCurrentTopologyChanged(int)
{
    if (ui->cbProtocol->currentIndex() != 0) {
        const QSignalBlocker b1(ui->cbOpenVPNProtocol);
        const QSignalBlocker b2(ui->cbOpenVPNPort);
        ui->cbOpenVPNProtocol->clear();
        ui->cbOpenVPNProtocol->addItem(tr("None"));
        ui->cbOpenVPNPort->clear();
        ui->cbOpenVPNPort->addItem(tr("None"));
        return;
    }

    const QList<int> transports = configs ? configs->transportsForTopology(selectedTopology()) : QList<int>();
    {
        const QSignalBlocker blocker(ui->cbOpenVPNProtocol);
        const QVariant previous = ui->cbOpenVPNProtocol->currentData();
        ui->cbOpenVPNProtocol->clear();
        for (int transport : transports) {
            if (const codes::TransportText *t = codes::transport(transport))
                ui->cbOpenVPNProtocol->addItem(QLatin1String(t->text), t->code);
        }
        const int at = ui->cbOpenVPNProtocol->findData(previous);
        ui->cbOpenVPNProtocol->setCurrentIndex(at >= 0 ? at : 0);
    }
    onCurrentOpenVPNProtocolChanged(ui->cbOpenVPNProtocol->currentIndex());
}

void DialogSettings::onCurrentOpenVPNProtocolChanged(int)
{
    if (ui->cbProtocol->currentIndex() != 0)
        return; // not OpenVPN: the boxes show "None"
    const QList<int> ports = configs ? configs->portsForTopology(selectedTopology(), selectedTransport()) : QList<int>();
    const QVariant previous = ui->cbOpenVPNPort->currentData();
    ui->cbOpenVPNPort->clear();
    ui->cbOpenVPNPort->addItem(tr("Automatic"), OPENVPN_PORT_AUTOMATIC);
    for (int port : ports)
        ui->cbOpenVPNPort->addItem(QString::number(port), port);
    const int at = ui->cbOpenVPNPort->findData(previous);
    if (at >= 0)
        ui->cbOpenVPNPort->setCurrentIndex(at);
}

void DialogSettings::setToDesktopCenter()
{
    // The primary screen's usable area, not its whole rectangle at the
    // origin: at 2x the dialog can be taller than the screen, and a panel
    // or a second screen on the left must not hide its title bar.
    display::placeDialog(this, nullptr);
}
