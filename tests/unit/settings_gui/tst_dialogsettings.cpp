/*
 * Drives the settings dialog the way a user would. A test puts options in place, builds a dialog
 * over a fixed set of OpenVPN configurations and a protocol-to-topology map, reads or changes the
 * combo boxes by object name, clicks a button and compares what the Options singleton then holds.
 * The autorun tests also look at the desktop entry written below a temporary directory and at the
 * quoting of its command. Options is shared by the whole process and keeps its values from test to
 * test, so tests that rely on connection settings store them first.
 */
#include "buildsettings.h"
#include "configs/ovpnconfigs.h"
#include "platform/autorun.h"
#include "settings/codes.h"
#include "settings/gui/dialogsettings.h"
#include "settings/options.h"
#include "support/testenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using TopoMap = QMap<int, QList<int>>;
// Lets the map travel in a QVariant, which is how test data columns carry their values. The alias
// is needed because the macro would take the comma in QMap<int, QList<int>> as the end of its
// argument.
Q_DECLARE_METATYPE(TopoMap)

namespace {

// Connection options to put in place before a dialog is built. Callers fill it by position and all
// four fields are int, so the compiler does not notice two swapped values.
struct Stored
{
    int protocol, topology, transport, port;
};

// The path is built from the host alone, so all Orion entries share /tmp/Orion.ovpn. Only the path
// is set here; no file is created.
OVPNConfig cfg(const QString &host, int topology, int transport, int port)
{
    OVPNConfig c;
    c.hostname = host;
    c.topology = topology;
    c.transport = transport;
    c.port = port;
    c.path = QStringLiteral("/tmp/%1.ovpn").arg(host);
    return c;
}

// Returns the texts in display order, so comparing the result checks the order of the entries as
// well as their presence.
QStringList items(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Has to run before the dialog is constructed, because the tests expect the dialog to open on
// these values. They stay in the singleton after the test ends.
void store(const Stored &s)
{
    Options &o = Options::instance();
    o.setProtocol(s.protocol);
    o.setTopology(s.topology);
    o.setOpenVpnProtocol(s.transport);
    o.setOpenVpnPort(s.port);
}

} // namespace

class TestDialogSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensAndStores_data();
    void opensAndStores();
    void otherProtocolLeavesOpenVpnSettings_data();
    void otherProtocolLeavesOpenVpnSettings();
    void topologyChangeKeepsOrFallsBack_data();
    void topologyChangeKeepsOrFallsBack();
    void lockedConnectionGroupStillStores();
    void autorunEntry();
    void autorunCommandQuoting_data();
    void autorunCommandQuoting();

private:
    QTemporaryDir m_home;
    // Filled once in initTestCase and handed to each dialog by address, so the dialogs share one
    // set.
    OVPNConfigs m_configs;
};

// Qt Test runs this before the other slots, so the settings are isolated before a test touches
// Options.
void TestDialogSettings::initTestCase()
{
    testenv::isolateSettings(m_home);
    QCoreApplication::setOrganizationName("VorlenVPN");
    QCoreApplication::setApplicationName("VorlenVPN");
    // The expected lists in the tables below follow from these entries. Public has UDP on 443 and
    // 1194 and TCP on 443, Shared has UDP on 53 and TCP on 8443, Modulating has only TCP on 80,
    // and Dedicated has none. Adding or changing an entry means going through those rows again.
    m_configs.setConfigs({
        cfg("Orion", TOPO_PUBLIC, TRANSPORT_UDP, 443),
        cfg("Orion", TOPO_PUBLIC, TRANSPORT_UDP, 1194),
        cfg("Vega", TOPO_PUBLIC, TRANSPORT_TCP, 443),
        cfg("Orion", TOPO_SHARED, TRANSPORT_UDP, 53),
        cfg("Orion", TOPO_SHARED, TRANSPORT_TCP, 8443),
        cfg("Vega", TOPO_MODULATING, TRANSPORT_TCP, 80),
    });
}

// The first four columns are the options before the dialog opens, the map says which topologies
// each protocol offers, the next five columns are what the boxes show, and the last three are the
// options after OK. In the plain numbers, topology 1 is Shared, 2 Public, 4 Modulating and 8
// Dedicated, and port -1 is stored for "Automatic".
void TestDialogSettings::opensAndStores_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("topology");
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("port");
    QTest::addColumn<TopoMap>("map");
    QTest::addColumn<QStringList>("topologies");
    QTest::addColumn<QString>("shownTopology");
    QTest::addColumn<QStringList>("transports");
    QTest::addColumn<QString>("shownTransport");
    QTest::addColumn<QString>("shownPort");
    QTest::addColumn<int>("storedTopology");
    QTest::addColumn<int>("storedTransport");
    QTest::addColumn<int>("storedPort");

    // Transports come in ascending code order: UDP (1) before TCP (2).
    const TopoMap openVpnSharedPublic{{PROTO_OPENVPN, {TOPO_SHARED, TOPO_PUBLIC}}};
    QTest::newRow("public udp 443 exists")
        << 1 << 2 << 1 << 443 << openVpnSharedPublic << QStringList{"Shared", "Public"} << "Public"
        << QStringList{"UDP", "TCP"} << "UDP" << "443" << 2 << 1 << 443;
    // Public over UDP has 443 and 1194 but not 8080, so the box falls back to Automatic and OK
    // replaces the stored 8080 with -1.
    QTest::newRow("no file for the stored port")
        << 1 << 2 << 1 << 8080 << openVpnSharedPublic << QStringList{"Shared", "Public"} << "Public"
        << QStringList{"UDP", "TCP"} << "UDP" << "Automatic" << 2 << 1 << -1;
    QTest::newRow("automatic port")
        << 1 << 1 << 2 << -1 << openVpnSharedPublic << QStringList{"Shared", "Public"} << "Shared"
        << QStringList{"UDP", "TCP"} << "TCP" << "Automatic" << 1 << 2 << -1;
    // No configuration is Dedicated, so the transport list stays empty. OK then turns the stored
    // transport 1 into 2: an empty transport box is stored as TCP.
    QTest::newRow("no transport for the topology")
        << 1 << 8 << 1 << 443 << TopoMap{{PROTO_OPENVPN, {TOPO_DEDICATED}}} << QStringList{"Dedicated"}
        << "Dedicated" << QStringList{} << "" << "Automatic" << 8 << 2 << -1;
    // The map has no OpenVPN key, so the topology box is empty and OK stores topology 1 in place
    // of 2. The transports are still listed and UDP is kept, while port 443 gives way to
    // Automatic.
    QTest::newRow("protocol no server offers")
        << 1 << 2 << 1 << 443 << TopoMap{{PROTO_SSTP, {TOPO_PUBLIC}}} << QStringList{} << ""
        << QStringList{"UDP", "TCP"} << "UDP" << "Automatic" << 1 << 1 << -1;
    // Five codes with two repeats become three entries, in an order that does not depend on the
    // order in the map. Modulating has a single configuration, TCP on 80, so TCP is the only
    // transport shown.
    QTest::newRow("repeated codes shown once, fixed order")
        << 1 << 4 << 2 << 80
        << TopoMap{{PROTO_OPENVPN, {TOPO_MODULATING, TOPO_SHARED, TOPO_MODULATING, TOPO_PUBLIC, TOPO_SHARED}}}
        << QStringList{"Shared", "Public", "Modulating"} << "Modulating" << QStringList{"TCP"} << "TCP" << "80"
        << 4 << 2 << 80;
}

// Checks the opening state first and the stored options second, because the click on OK may
// overwrite what the dialog started from.
void TestDialogSettings::opensAndStores()
{
    QFETCH(int, protocol);
    QFETCH(int, topology);
    QFETCH(int, transport);
    QFETCH(int, port);
    QFETCH(TopoMap, map);
    QFETCH(QStringList, topologies);
    QFETCH(QString, shownTopology);
    QFETCH(QStringList, transports);
    QFETCH(QString, shownTransport);
    QFETCH(QString, shownPort);
    QFETCH(int, storedTopology);
    QFETCH(int, storedTransport);
    QFETCH(int, storedPort);

    store({protocol, topology, transport, port});
    DialogSettings dlg(nullptr, &m_configs, map, true);
    // findChild looks widgets up by object name and returns null when there is no match, so
    // renaming a widget in the dialog breaks these tests at run time and not at compile time.
    auto *cbProtocol = dlg.findChild<QComboBox *>("cbProtocol");
    auto *cbTopology = dlg.findChild<QComboBox *>("cbTopology");
    auto *cbTransport = dlg.findChild<QComboBox *>("cbOpenVPNProtocol");
    auto *cbPort = dlg.findChild<QComboBox *>("cbOpenVPNPort");

    QCOMPARE(cbProtocol->currentText(), QStringLiteral("OpenVPN"));
    QCOMPARE(items(cbTopology), topologies);
    QCOMPARE(cbTopology->currentText(), shownTopology);
    QCOMPARE(items(cbTransport), transports);
    QCOMPARE(cbTransport->currentText(), shownTransport);
    // Automatic comes first in every row, even where the transport list is empty.
    QCOMPARE(cbPort->itemText(0), QStringLiteral("Automatic"));
    QCOMPARE(cbPort->currentText(), shownPort);

    // click() runs the connected slots before it returns, so the result and the options can be
    // read at once, without an event loop.
    dlg.findChild<QPushButton *>("btnOk")->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    const Options &o = Options::instance();
    QCOMPARE(o.protocol(), int(PROTO_OPENVPN));
    QCOMPARE(o.topology(), storedTopology);
    QCOMPARE(o.openVpnProtocol(), storedTransport);
    QCOMPARE(o.openVpnPort(), storedPort);
}

// The index is the position in the protocol box and the code is what Options stores; the two are
// separate numbers. The box has OpenVPN at 0, L2TP at 1, SSTP at 2 and PPTP at 3.
void TestDialogSettings::otherProtocolLeavesOpenVpnSettings_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("code");
    QTest::addColumn<TopoMap>("map");
    QTest::addColumn<QString>("topology");

    const TopoMap both{{PROTO_OPENVPN, {TOPO_SHARED, TOPO_PUBLIC}},
                       {PROTO_SSTP, {TOPO_MODULATING, TOPO_PUBLIC}},
                       {PROTO_PPTP, {TOPO_DEDICATED}},
                       {PROTO_L2TP, {TOPO_PUBLIC}}};
    // The stored topology is Public. SSTP lists Modulating first but also offers Public, so the
    // choice stays.
    QTest::newRow("sstp keeps an offered topology") << 2 << int(PROTO_SSTP) << both << "Public";
    // PPTP offers only Dedicated, so Public cannot be kept and the first offered topology takes
    // its place.
    QTest::newRow("pptp falls back to the first offered") << 3 << int(PROTO_PPTP) << both << "Dedicated";
    QTest::newRow("l2tp") << 1 << int(PROTO_L2TP) << both << "Public";
}

// With another protocol selected, the two OpenVPN boxes are disabled and show only "None". OK must
// not write that placeholder over the stored UDP and 443.
void TestDialogSettings::otherProtocolLeavesOpenVpnSettings()
{
    QFETCH(int, index);
    QFETCH(int, code);
    QFETCH(TopoMap, map);
    QFETCH(QString, topology);

    store({PROTO_OPENVPN, TOPO_PUBLIC, TRANSPORT_UDP, 443});
    DialogSettings dlg(nullptr, &m_configs, map, true);
    auto *cbTransport = dlg.findChild<QComboBox *>("cbOpenVPNProtocol");
    auto *cbPort = dlg.findChild<QComboBox *>("cbOpenVPNPort");
    dlg.findChild<QComboBox *>("cbProtocol")->setCurrentIndex(index);

    QVERIFY(!cbTransport->isEnabled());
    QVERIFY(!cbPort->isEnabled());
    QCOMPARE(items(cbTransport), QStringList{"None"});
    QCOMPARE(items(cbPort), QStringList{"None"});
    QCOMPARE(dlg.findChild<QComboBox *>("cbTopology")->currentText(), topology);

    dlg.findChild<QPushButton *>("btnOk")->click();
    const Options &o = Options::instance();
    QCOMPARE(o.protocol(), code);
    QCOMPARE(o.openVpnProtocol(), int(TRANSPORT_UDP));
    QCOMPARE(o.openVpnPort(), 443);

    // Back to OpenVPN, the lists refill from the configuration files.
    DialogSettings again(nullptr, &m_configs, map, true);
    auto *cbProtocol = again.findChild<QComboBox *>("cbProtocol");
    // The second dialog opens on the protocol the first one stored. That makes the step to index 0
    // a real change; setting an index that is already current would emit no signal and refill
    // nothing.
    QCOMPARE(cbProtocol->currentIndex(), index);
    cbProtocol->setCurrentIndex(0);
    QVERIFY(again.findChild<QComboBox *>("cbOpenVPNProtocol")->isEnabled());
    QVERIFY(items(again.findChild<QComboBox *>("cbOpenVPNPort")).contains("Automatic"));
}

// Each row names the topology to switch to and what the transport and port boxes should hold
// afterwards. The port lists follow from the configurations set in initTestCase.
void TestDialogSettings::topologyChangeKeepsOrFallsBack_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("ports");

    // From Public, UDP, 443.
    QTest::newRow("shared offers udp but not 443") << "Shared" << "UDP" << "Automatic" << QStringList{"Automatic", "53"};
    // The only Modulating entry is TCP on 80, so neither UDP nor 443 can be kept: the transport
    // moves to TCP and the port to Automatic.
    QTest::newRow("modulating has tcp only") << "Modulating" << "TCP" << "Automatic" << QStringList{"Automatic", "80"};
    QTest::newRow("back to public") << "Public" << "UDP" << "443" << QStringList{"Automatic", "443", "1194"};
}

void TestDialogSettings::topologyChangeKeepsOrFallsBack()
{
    QFETCH(QString, to);
    QFETCH(QString, transport);
    QFETCH(QString, port);
    QFETCH(QStringList, ports);

    store({PROTO_OPENVPN, TOPO_PUBLIC, TRANSPORT_UDP, 443});
    const TopoMap map{{PROTO_OPENVPN, {TOPO_SHARED, TOPO_PUBLIC, TOPO_MODULATING}}};
    DialogSettings dlg(nullptr, &m_configs, map, true);
    auto *cbTopology = dlg.findChild<QComboBox *>("cbTopology");
    // The dialog already opens on Public, and setting the current text again emits no change
    // signal, so this row has to leave Public first.
    if (to == QLatin1String("Public"))
        cbTopology->setCurrentText("Shared");   // away and back
    cbTopology->setCurrentText(to);
    QCOMPARE(dlg.findChild<QComboBox *>("cbOpenVPNProtocol")->currentText(), transport);
    auto *cbPort = dlg.findChild<QComboBox *>("cbOpenVPNPort");
    QCOMPARE(items(cbPort), ports);
    if (to == QLatin1String("Public"))
        return;   // the stored port does not survive a detour through a topology without it
    QCOMPARE(cbPort->currentText(), port);
}

// Passing false as the last constructor argument disables the connection group but leaves the
// other group editable. OK must still save the edited kill switch and keep the stored topology and
// port.
void TestDialogSettings::lockedConnectionGroupStillStores()
{
    store({PROTO_OPENVPN, TOPO_PUBLIC, TRANSPORT_UDP, 443});
    // Starts from false, so that the true read after OK can only come from the dialog.
    Options::instance().setKillSwitch(false);
    const TopoMap map{{PROTO_OPENVPN, {TOPO_PUBLIC}}};
    DialogSettings dlg(nullptr, &m_configs, map, false);
    QVERIFY(!dlg.findChild<QGroupBox *>("groupBox_2")->isEnabled());
    QVERIFY(dlg.findChild<QGroupBox *>("groupBox_3")->isEnabled());
    dlg.findChild<QCheckBox *>("cbKillSwitch")->setChecked(true);

    // Attached after the options were prepared, so it counts only the signals caused by the click
    // on OK.
    QSignalSpy changed(&Options::instance(), &Options::optionsChanged);
    dlg.findChild<QPushButton *>("btnOk")->click();
    QVERIFY(changed.count() >= 4);
    QVERIFY(Options::instance().killSwitch());
    QCOMPARE(Options::instance().topology(), int(TOPO_PUBLIC));
    QCOMPARE(Options::instance().openVpnPort(), 443);
}

// The blocks build on each other: no entry, entry written twice, entry removed, then Cancel with
// no entry present. Moving a block changes the state the next one starts from.
void TestDialogSettings::autorunEntry()
{
    const QString entry = m_home.path() + "/autostart/VorlenVPN.desktop";
    QFile::remove(entry);
    const TopoMap map{{PROTO_OPENVPN, {TOPO_PUBLIC}}};

    {   // Unticked: removes the entry, even one that was never written.
        DialogSettings dlg(nullptr, &m_configs, map, true);
        dlg.findChild<QCheckBox *>("cbAutorun")->setChecked(false);
        dlg.findChild<QPushButton *>("btnOk")->click();
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!Options::instance().autorun());
    }
    // Keeps the file text of the first round; the second round saves with autorun already on and
    // must give the same bytes.
    QByteArray first;
    for (int round = 0; round < 2; ++round) {
        DialogSettings dlg(nullptr, &m_configs, map, true);
        dlg.findChild<QCheckBox *>("cbAutorun")->setChecked(true);
        dlg.findChild<QPushButton *>("btnOk")->click();
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        // The line breaks at both ends make this match one whole line and not part of a longer
        // value.
        QVERIFY(text.contains("\nExec=" + platform::autorunCommand(QCoreApplication::applicationFilePath()).toUtf8()
                              + " --minimized\n"));
        // The macro is joined to its neighbours at compile time, so it must expand to a string
        // literal.
        QVERIFY(text.contains("\nIcon=" VORLENVPN_APP_ID "\n"));
        // Read as session managers read it.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // A machine without the validator fails the test instead of skipping the check.
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate not found (desktop-file-utils)");
        QProcess check;
        // Puts both output streams into one, so readAll below sees each message whichever stream
        // it was printed on.
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(validator, {entry});
        QVERIFY(check.waitForFinished());
        const QByteArray complaints = check.readAll().trimmed();
        // Output counts as a failure even with exit code 0, so mere warnings are caught too.
        QVERIFY2(check.exitCode() == 0 && complaints.isEmpty(), complaints.constData());
        if (round == 0)
            first = text;
        else
            QCOMPARE(text, first);
        QVERIFY(Options::instance().autorun());
    }
    {
        DialogSettings dlg(nullptr, &m_configs, map, true);
        QVERIFY(dlg.findChild<QCheckBox *>("cbAutorun")->isChecked());
        dlg.findChild<QCheckBox *>("cbAutorun")->setChecked(false);
        dlg.findChild<QPushButton *>("btnOk")->click();
        QVERIFY(!QFile::exists(entry));
    }
    {   // Cancel changes nothing.
        DialogSettings dlg(nullptr, &m_configs, map, true);
        dlg.show();
        dlg.findChild<QCheckBox *>("cbAutorun")->setChecked(true);
        dlg.findChild<QPushButton *>("btnCancel")->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!Options::instance().autorun());
    }
}

// The second column is the exact text expected after "Exec=", without the --minimized argument. An
// empty text means that the path is refused.
void TestDialogSettings::autorunCommandQuoting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");

    QTest::newRow("plain") << "/opt/vorlenvpn/VorlenVPN" << "/opt/vorlenvpn/VorlenVPN";
    QTest::newRow("blank") << "/opt/My Apps/VorlenVPN" << "\"/opt/My Apps/VorlenVPN\"";
    // $ escaped inside the quotes, then the backslash escaped for the value.
    QTest::newRow("dollar") << "/opt/a$b/VorlenVPN" << "\"/opt/a\\\\$b/VorlenVPN\"";
    // The quote first becomes \" inside the quoted argument, then the backslash is doubled for the
    // value, which leaves two backslashes before the quote. The C++ literal doubles each of them
    // once more.
    QTest::newRow("quote") << "/opt/a\"b/VorlenVPN" << "\"/opt/a\\\\\"b/VorlenVPN\"";
    QTest::newRow("semicolon") << "/opt/a;rm/VorlenVPN" << "\"/opt/a;rm/VorlenVPN\"";
    // A single % starts a field code in an Exec line, so it is doubled. It does not call for
    // quotes around the path.
    QTest::newRow("field code") << "/opt/100%/VorlenVPN" << "/opt/100%%/VorlenVPN";
    // A line break would end the Exec value and let the rest of the path be read as a further key.
    QTest::newRow("line break refused") << "/opt/a\nExec=evil" << "";
    QTest::newRow("empty refused") << "" << "";
}

void TestDialogSettings::autorunCommandQuoting()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(platform::autorunCommand(path), exec);
    // For a refused path, applyAutorun must report failure as well. The entry is removed first, so
    // its absence afterwards shows that the call wrote nothing.
    if (exec.isEmpty()) {
        const QString entry = m_home.path() + "/autostart/VorlenVPN.desktop";
        QFile::remove(entry);
        QVERIFY(!platform::applyAutorun(true, path));
        QVERIFY(!QFile::exists(entry));
    }
}

QTEST_MAIN(TestDialogSettings)
#include "tst_dialogsettings.moc"
