#pragma once
#include <QDialog>
#include <QList>
#include <QMap>

namespace Ui { class DialogSettings; }
class OVPNConfigs;

// Edits every setting but the server-list filters. The protocol decides
// which topologies are offered (those some server provides with it); for
// OpenVPN the topology decides the transports and the transport the ports
// (those a configuration file exists for). Nothing is stored before OK.
class DialogSettings : public QDialog
{
    Q_OBJECT
public:
    DialogSettings(QWidget *parent, const OVPNConfigs *configs,
                   const QMap<int, QList<int>> &protocolTopologies, bool connectionEditable);
    ~DialogSettings() override;

    // Code mappings of the combo boxes, shared with the tests.
    static int protocolForIndex(int index);
    static int indexForProtocol(int protocol);    // -1: none

private slots:
    void onOk();
    void onCurrentProtocolChanged(int index);
    void onCurrentTopologyChanged(int index);
    void onCurrentOpenVPNProtocolChanged(int index);
    void setToDesktopCenter();
    // The password, and the notice when no keyring keeps it.
    void showPassword();

private:
    int selectedTopology() const;
    int selectedTransport() const;
    void applyAutorun();
    void fitToContent();

    Ui::DialogSettings *ui;
    QMap<int, QList<int>> protocolTopologies;
    const OVPNConfigs *configs;
};
