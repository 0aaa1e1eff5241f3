// The NetworkManager dial-up backend against python3-dbusmock's
// NetworkManager template, on a private bus of its own (never the system bus).
#include "connection/dialupconnection.h"
#include "platform/linux/dialup_nm.h"
#include "settings/codes.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace platform;

namespace {

using StringMap = QMap<QString, QString>;
using Settings = QMap<QString, QVariantMap>;

const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManager = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettings = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
// The last path element has to match the device name that init() passes to AddEthernetDevice.
const QString kDevice = QStringLiteral("/org/freedesktop/NetworkManager/Devices/eth0dev");
// The leak checks search captured lines for this text and for kKey, so both must be strings that
// no ordinary message contains.
const char *kPassword = "s3cret pass";
const char *kKey = "psksecretxy";

// Children die with the test, also when it is killed half-way.
class ChildProcess : public QProcess
{
protected:
    // Qt runs this in the child between fork and exec. The death signal setting survives the exec,
    // so it holds for dbus-daemon and for the Python mock.
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

// Global because a Qt message handler is a plain function and cannot carry a pointer to the test.
// init() empties it before each test.
QStringList g_messages;
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    g_messages << msg;
}

// Keeps what a link emits, in order of arrival. The lambdas hold this pointer, so a Recorder has
// to stay at its address while the link can emit.
struct Recorder
{
    // State signals and errors share one list so that a test can check their order, for example
    // "disconnected" before "error:...". Log lines are kept apart, so their order relative to
    // signals is not checked.
    QStringList signalsSeen, logs;
    QList<QPair<qulonglong, qulonglong>> stats;
    explicit Recorder(DialUpConnection *c)
    {
        QObject::connect(c, &DialUpConnection::connected, [this] { signalsSeen << "connected"; });
        QObject::connect(c, &DialUpConnection::disconnected, [this] { signalsSeen << "disconnected"; });
        QObject::connect(c, &DialUpConnection::error, [this](const QString &e) { signalsSeen << "error:" + e; });
        QObject::connect(c, &DialUpConnection::log, [this](const QString &l) { logs << l; });
        QObject::connect(c, &DialUpConnection::statisticsChanged,
                         [this](qulonglong d, qulonglong u) { stats << qMakePair(d, u); });
    }
};

} // namespace

// One private dbus-daemon serves the whole run, while init() and cleanup() start and stop a new
// NetworkManager mock around each test. Profiles, active connections and recorded calls therefore
// never carry over. A test dials through the real backend, plays NM's part by making the mock emit
// signals, then compares what the link reported with what the mock was asked to do.
class TestDialUpNm : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    ChildProcess m_daemon;
    ChildProcess m_nm;
    QString m_address;
    // QDBusConnection has no default constructor, so this starts as an unconnected one until
    // initTestCase() assigns the private bus.
    QDBusConnection m_bus{QString()};
    QString m_pluginDir;

    // Blocks for up to 10 seconds without running the event loop, so signals sent meanwhile reach
    // the backend only when a test waits later. A refusal comes back as a message of another type
    // than ReplyMessage; it does not stop the test by itself.
    QDBusMessage call(const QString &path, const QString &iface, const QString &method,
                      const QVariantList &args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kNm, path, iface, method);
        m.setArguments(args);
        return m_bus.call(m, QDBus::Block, 10000);
    }
    // Reaches the control interface that dbusmock puts on its objects, beside the NetworkManager
    // interfaces they imitate.
    QDBusMessage mock(const QString &path, const QString &method, const QVariantList &args = {})
    {
        return call(path, kMock, method, args);
    }
    // Get answers with a variant inside the reply, which is unwrapped here. Lists and maps are
    // still marshalled after that and need paths() or stringMap().
    QVariant prop(const QString &path, const QString &iface, const QString &name)
    {
        const QDBusMessage r = call(path, "org.freedesktop.DBus.Properties", "Get", {iface, name});
        return r.arguments().isEmpty() ? QVariant() : r.arguments().first().value<QDBusVariant>().variant();
    }
    // Asks the bus who owns the name, not whether the process lives. The two differ for a moment
    // at both start and stop.
    bool nmRunning() { return m_bus.interface()->isServiceRegistered(kNm).value(); }

    bool startNm()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The template asks for the system bus: give it ours.
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_address);
        // The session address is redirected as well, so the child finds the private bus whichever
        // of the two it opens.
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        m_nm.setProcessEnvironment(env);
        m_nm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_nm.start("/usr/bin/python3", {"-m", "dbusmock", "--template", "networkmanager"});
        if (!m_nm.waitForStarted(5000))
            return false;
        // A started process has not claimed its bus name yet, as Python still has to load the
        // template. This waits up to 500 * 20 ms = 10 s for the name.
        for (int i = 0; i < 500 && !nmRunning(); ++i)
            QTest::qWait(20);
        return nmRunning();
    }
    void stopNm()
    {
        // Makes a second call harmless: devicesAreInstalledPlugins() stops the mock itself, and
        // cleanup() then calls this again.
        if (m_nm.state() == QProcess::NotRunning)
            return;
        m_nm.terminate();
        if (!m_nm.waitForFinished(5000)) {
            m_nm.kill();
            m_nm.waitForFinished();
        }
        // The bus may drop the name a little after the process ends. Without this wait, of 5 s at
        // most, the next startNm() could take the old name for the new mock.
        for (int i = 0; i < 250 && nmRunning(); ++i)
            QTest::qWait(20);
    }

    // The link owns its backend. The second plugin directory does not exist, so these tests also
    // cover a search path with a gap in it.
    std::unique_ptr<DialUpConnection> makeLink()
    {
        return std::make_unique<DialUpConnection>(
            std::make_unique<NmDialUp>(m_bus, QStringList{m_pluginDir, m_tmp.filePath("missing")}));
    }

    QList<QDBusObjectPath> paths(const QVariant &v)
    {
        return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    }
    // Gives a path only when exactly one connection is active. None and several both give an empty
    // string, so a check for a non-empty path also rules out duplicates.
    QString activePath()
    {
        const QList<QDBusObjectPath> active = paths(prop(kManager, kNm, "ActiveConnections"));
        return active.size() == 1 ? active.first().path() : QString();
    }
    Settings profile(QString *path = nullptr)
    {
        const QDBusMessage list = call(kSettings, kNm + ".Settings", "ListConnections");
        const QList<QDBusObjectPath> all = qdbus_cast<QList<QDBusObjectPath>>(list.arguments().value(0));
        // With no profile, or more than one, the result is empty and path stays untouched. That is
        // how a second dial that added a profile instead of rewriting the first would show up.
        if (all.size() != 1)
            return {};
        if (path)
            *path = all.first().path();
        const QDBusMessage r = call(all.first().path(), kNm + ".Settings.Connection", "GetSettings");
        return qdbus_cast<Settings>(r.arguments().value(0).value<QDBusArgument>());
    }
    StringMap stringMap(const QVariant &v) { return qdbus_cast<StringMap>(v.value<QDBusArgument>()); }
    // Secrets have a call of their own, which answers with a map keyed by setting name; the VPN
    // ones sit one level deeper, as a string map.
    StringMap secrets(const QString &path)
    {
        const QDBusMessage r = call(path, kNm + ".Settings.Connection", "GetSecrets", {"vpn"});
        const Settings s = qdbus_cast<Settings>(r.arguments().value(0).value<QDBusArgument>());
        return stringMap(s.value("vpn").value("secrets"));
    }
    // Lists the methods the mock recorded for one object, oldest first. Since the mock is
    // restarted for each test, a name found here was called in the current one.
    QStringList methodsCalled(const QString &path)
    {
        QStringList names;
        const QDBusMessage r = mock(path, "GetCalls");
        const QDBusArgument arg = r.arguments().value(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            quint64 when;
            QString method;
            QVariantList args;
            arg.beginStructure();
            // The time and the arguments are not used, but they must be read for the stream to
            // reach the end of the structure.
            arg >> when >> method >> args;
            arg.endStructure();
            names << method;
        }
        arg.endArray();
        return names;
    }
    // Only sends the signal; the properties of the mocked connection stay as they were. A failed
    // check in this helper marks the test as failed but returns just from the helper, so the
    // caller runs on.
    void vpnState(const QString &path, uint state, uint reason)
    {
        const QDBusMessage r = mock(path, "EmitSignal", {kNm + ".VPN.Connection", "VpnStateChanged", "uu",
                                                         QVariantList{state, reason}});
        QVERIFY2(r.type() == QDBusMessage::ReplyMessage, qPrintable(r.errorMessage()));
    }
    // The same object also reports its state through the general active connection interface, with
    // numbers that are separate from the VPN ones.
    void activeState(const QString &path, uint state, uint reason)
    {
        const QDBusMessage r = mock(path, "EmitSignal", {kNm + ".Connection.Active", "StateChanged", "uu",
                                                         QVariantList{state, reason}});
        QVERIFY2(r.type() == QDBusMessage::ReplyMessage, qPrintable(r.errorMessage()));
    }
    void writePlugin(const QString &file, const QByteArray &text)
    {
        QFile f(QDir(m_pluginDir).filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Dials and lets NM report the link up.
    void connectLink(DialUpConnection *link, Recorder *rec)
    {
        // The dial has created the active connection by the time it returns, so its path can be
        // read without waiting.
        link->dial(PROTO_PPTP, "203.0.113.9", "alice", kPassword, kKey);
        QVERIFY(link->hasLink());
        const QString active = activePath();
        QVERIFY(!active.isEmpty());
        // Takes the short way to an open link: state 1 and then 5, without the 3 and 4 that the
        // "connects" row of progress_data() includes.
        vpnState(active, 1, 0);
        vpnState(active, 5, 0);
        QTRY_COMPARE_WITH_TIMEOUT(rec->signalsSeen, QStringList{"connected"}, 5000);
    }

private slots:
    void initTestCase()
    {
        // A skip here skips the whole class, so a machine without the tools reports no failures.
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            QSKIP("needs dbus-daemon (package dbus)");
        // Tries the import with the same interpreter that startNm() uses. A Python that cannot be
        // run also gives a non-zero result.
        if (QProcess::execute("/usr/bin/python3", {"-c", "import dbusmock"}) != 0)
            QSKIP("needs python3-dbusmock");
        QVERIFY(m_tmp.isValid());
        // QtDBus has to know these two map types before it can marshal them as a{ss} and
        // a{sa{sv}}.
        qDBusRegisterMetaType<StringMap>();
        qDBusRegisterMetaType<Settings>();

        // With unix:dir the daemon picks the socket name inside the temporary directory, so the
        // real address is known only from what it prints. Without --nofork it would leave the
        // process that m_daemon controls.
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address",
                                       "--address=unix:dir=" + m_tmp.path()});
        QVERIFY(m_daemon.waitForStarted(5000));
        // Waits for a whole line, at most 100 * 100 ms = 10 s, so that half an address is never
        // read.
        for (int i = 0; i < 100 && !m_daemon.canReadLine(); ++i)
            m_daemon.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(m_address.startsWith("unix:"));
        // The connection name is needed again in cleanupTestCase() to close it.
        m_bus = QDBusConnection::connectToBus(m_address, "tst_dialupnm");
        QVERIFY(m_bus.isConnected());

        m_pluginDir = m_tmp.filePath("VPN");
        QVERIFY(QDir().mkpath(m_pluginDir));
        // Three usable plugins, for example nm-pptp-service.name with the service
        // org.freedesktop.NetworkManager.pptp.
        for (const char *name : {"pptp", "l2tp", "sstp"}) {
            writePlugin(QString("nm-%1-service.name").arg(name),
                        QString("[VPN Connection]\nname=%1\nservice=org.freedesktop.NetworkManager.%1\n"
                                "program=/usr/lib/NetworkManager/nm-%1-service\n\n[GNOME]\nproperties=x\n")
                            .arg(name).toUtf8());
        }
        // From here on, three files that must not count as plugins: this one has no service, the
        // next has no VPN Connection section, and the last has good contents but the wrong suffix.
        writePlugin("broken.name", "[VPN Connection]\nname=broken\n");
        writePlugin("other.name", "[GNOME]\nname=other\nservice=org.example.other\n");
        writePlugin("notes.txt", "[VPN Connection]\nname=notes\nservice=org.example.notes\n");
    }

    void init()
    {
        QVERIFY(startNm());
        QCOMPARE(mock(kManager, "AddEthernetDevice", {"eth0dev", "eth0", 100}).type(), QDBusMessage::ReplyMessage);
        // The C++ types decide the D-Bus types: 0u goes out as a 32-bit and qulonglong as a 64-bit
        // unsigned number. The rate starts at 0 so that statistics() can tell that the backend
        // raised it.
        QVariantMap stats{{"RefreshRateMs", 0u}, {"RxBytes", qulonglong(5000)}, {"TxBytes", qulonglong(777)}};
        QCOMPARE(mock(kDevice, "AddProperties", {kNm + ".Device.Statistics", stats}).type(),
                 QDBusMessage::ReplyMessage);
        // The template lacks UpdateUnsaved on the profiles it creates; NM has it.
        const QDBusMessage r = mock(kSettings, "AddMethod", {kNm + ".Settings", "AddConnectionUnsaved", "a{sa{sv}}", "o",
            "ret = self.SettingsAddConnection(args[0])\n"
            "objects[ret].AddMethod('org.freedesktop.NetworkManager.Settings.Connection', 'UpdateUnsaved',"
            " 'a{sa{sv}}', '', 'self.ConnectionUpdate(self, args[0])')"});
        QVERIFY2(r.type() == QDBusMessage::ReplyMessage, qPrintable(r.errorMessage()));
        // Drops what the setup itself logged, so that nmRefuses() can take a non-empty list as a
        // sign of the backend's own message.
        g_messages.clear();
    }

    void cleanup() { stopNm(); }

    void cleanupTestCase()
    {
        stopNm();
        QDBusConnection::disconnectFromBus("tst_dialupnm");
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    void devicesAreInstalledPlugins()
    {
        NmDialUp nm(m_bus, {m_pluginDir, m_tmp.filePath("missing")});
        QVector<DialDevice> devices;
        QCOMPARE(nm.enumDevices(&devices), 0u);
        QStringList names;
        for (const DialDevice &d : devices) {
            QCOMPARE(d.type, QString("vpn"));
            names << d.name;
        }
        // The files were written as pptp, l2tp, sstp, so this also checks that the list comes back
        // sorted by name.
        QCOMPARE(names, (QStringList{"l2tp", "pptp", "sstp"}));

        // Plugins without NM to run them: the dial-up service is down.
        stopNm();
        // The vector still holds three devices from the call above, so the check after this one
        // shows that a failing call empties it.
        QCOMPARE(nm.enumDevices(&devices), quint32(dialup::ErrorRasmanCannotInitialize));
        QVERIFY(devices.isEmpty());
        // No plugins at all: simply no VPN device.
        NmDialUp bare(m_bus, {m_tmp.filePath("missing")});
        // NM is still stopped here. Success shows that having no plugins is not reported as a
        // service that is down.
        QCOMPARE(bare.enumDevices(&devices), 0u);
        QVERIFY(devices.isEmpty());
    }

    void dialWritesProfile_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("plugin");
        QTest::newRow("pptp") << int(PROTO_PPTP) << "pptp";
        QTest::newRow("l2tp") << int(PROTO_L2TP) << "l2tp";
        QTest::newRow("sstp") << int(PROTO_SSTP) << "sstp";
    }

    void dialWritesProfile()
    {
        QFETCH(int, protocol);
        QFETCH(QString, plugin);
        // Installed before the link is made, so that messages from setting up the backend are
        // caught too.
        qInstallMessageHandler(captureMessages);
        auto link = makeLink();
        Recorder rec(link.get());

        link->dial(protocol, "vpn1.example.net", "alice", kPassword, kKey);
        // A refused dial emits its error before dial() returns, as nmRefuses() shows, so an empty
        // list here means that NM accepted both profile and activation.
        QVERIFY2(rec.signalsSeen.isEmpty(), qPrintable(rec.signalsSeen.join('|')));
        QVERIFY(link->hasLink());

        QString path;
        Settings s = profile(&path);
        QVERIFY(!path.isEmpty());
        QCOMPARE(s.value("connection").value("id").toString(), QString("VorlenVPN"));
        QCOMPARE(s.value("connection").value("type").toString(), QString("vpn"));
        // A key that is absent also reads as false, so this accepts a profile that leaves
        // autoconnect out. The never-default check below works the same way.
        QCOMPARE(s.value("connection").value("autoconnect").toBool(), false);
        QCOMPARE(s.value("vpn").value("service-type").toString(), "org.freedesktop.NetworkManager." + plugin);
        QCOMPARE(s.value("ipv4").value("never-default").toBool(), false);
        StringMap data = stringMap(s.value("vpn").value("data"));
        QCOMPARE(data.value("gateway"), QString("vpn1.example.net"));
        QCOMPARE(data.value("user"), QString("alice"));
        // In NM, flag 0 on a secret means that NM keeps it itself, so no agent has to ask the user
        // for the password.
        QCOMPARE(data.value("password-flags"), QString("0"));
        QCOMPARE(data.value("refuse-pap"), QString("yes"));
        // An absent key gives an empty string. L2TP must therefore turn IPsec on and not ask for
        // MPPE, while PPTP and SSTP must do the reverse.
        QCOMPARE(data.value("ipsec-enabled"), protocol == PROTO_L2TP ? QString("yes") : QString());
        QCOMPARE(data.value("require-mppe"), protocol == PROTO_L2TP ? QString() : QString("yes"));
        // The data map is the part of the profile that GetSettings hands out, so password and key
        // belong in the secrets map only.
        for (const QString &v : data)
            QVERIFY(v != kPassword && v != kKey);

        StringMap stored = secrets(path);
        QCOMPARE(stored.value("password"), QString(kPassword));
        // The same key is passed for all three protocols, but only L2TP may store it.
        QCOMPARE(stored.value("ipsec-psk"), protocol == PROTO_L2TP ? QString(kKey) : QString());

        // Kept in NM's memory: the saving variants are never used.
        const QStringList settingsCalls = methodsCalled(kSettings);
        // The list is searched for whole names, so AddConnectionUnsaved does not count as
        // AddConnection in the next check.
        QVERIFY(settingsCalls.contains("AddConnectionUnsaved"));
        QVERIFY(!settingsCalls.contains("AddConnection"));
        QVERIFY(!methodsCalled(path).contains("Update"));
        QVERIFY(methodsCalled(kManager).contains("ActivateConnection"));
        QVERIFY(!activePath().isEmpty());

        // The next dial rewrites the same profile.
        QVERIFY(link->hangUp());
        link->dial(protocol, "vpn2.example.net", "bob", "other password", kKey);
        QString again;
        s = profile(&again);
        // Equal paths also prove that there is still a single profile, because profile() leaves
        // the path empty when it finds two.
        QCOMPARE(again, path);
        QCOMPARE(stringMap(s.value("vpn").value("data")).value("gateway"), QString("vpn2.example.net"));
        QCOMPARE(secrets(path).value("password"), QString("other password"));

        // Qt's own handler goes back in place before the captured lines are searched, so later
        // output is shown again.
        qInstallMessageHandler(nullptr);
        for (const QString &line : g_messages + rec.logs)
            QVERIFY2(!line.contains(kPassword) && !line.contains(kKey), qPrintable(line));
    }

    void nmRefuses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("iface");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QString>("errorText");

        // Refused while the profile is being stored: the dial stops after its first log line and
        // never gets to RasDial.
        QTest::newRow("profile not allowed")
            << kSettings << kNm + ".Settings" << "AddConnectionUnsaved" << "a{sa{sv}}"
            << "org.freedesktop.NetworkManager.Settings.PermissionDenied"
            << QStringList{"Do connect to SSTP"} << "RasSetEntryProperties return error code";
        // Here the profile is stored and only the activation is refused. The code 623 goes to the
        // log, while the error signal carries the text without it.
        QTest::newRow("profile unknown at activation")
            << kManager << kNm << "ActivateConnection" << "ooo"
            << "org.freedesktop.NetworkManager.UnknownConnection"
            << QStringList{"Do connect to SSTP", "RasDial return error code: 623"} << "RasDial return error code";
    }

    void nmRefuses()
    {
        QFETCH(QString, path);
        QFETCH(QString, iface);
        QFETCH(QString, method);
        QFETCH(QString, signature);
        QFETCH(QString, errorName);
        QFETCH(QStringList, logs);
        QFETCH(QString, errorText);

        // Adding a method under an existing name replaces it, so the backend's call now gets this
        // D-Bus error as its answer.
        const QString raise = QString("raise dbus.exceptions.DBusException('refused', name='%1')").arg(errorName);
        const QDBusMessage r = mock(path, "AddMethod", {iface, method, signature, "o", raise});
        QVERIFY2(r.type() == QDBusMessage::ReplyMessage, qPrintable(r.errorMessage()));
        qInstallMessageHandler(captureMessages);
        auto link = makeLink();
        Recorder rec(link.get());
        link->dial(PROTO_SSTP, "vpn1.example.net", "alice", kPassword, kKey);
        // Restored ahead of the checks, since a failing one returns at once and would leave the
        // handler active for later tests.
        qInstallMessageHandler(nullptr);

        QCOMPARE(rec.logs, logs);
        // There is an error but no "disconnected", because no link existed that could go down. A
        // dial that fails later, as in progress(), emits both.
        QCOMPARE(rec.signalsSeen, QStringList{"error:" + errorText});
        QVERIFY(!link->hasLink());
        QVERIFY(activePath().isEmpty());
        QVERIFY(!g_messages.isEmpty()); // the D-Bus error is in the debug log
        for (const QString &line : g_messages)
            QVERIFY2(!line.contains(kPassword) && !line.contains(kKey), qPrintable(line));
    }

    void progress_data()
    {
        QTest::addColumn<QStringList>("events"); // "vpn|active:state:reason"
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QStringList>("signalsSeen");

        // Used for its error texts only, so the expected lines follow the backend's wording and no
        // plugin directory is needed.
        NmDialUp texts(m_bus, {});
        const QString refused = texts.errorString(dialup::ErrorAuthenticationFailure);
        // State 1 gives the OpenPort line, 3 ConnectDevice, 4 Projected and 5 Connected. The first
        // log line comes from the dial itself, before any event.
        QTest::newRow("connects") << QStringList{"vpn:1:0", "vpn:3:0", "vpn:4:0", "vpn:5:0"}
                                  << QStringList{"Do connect to PPTP", "OpenPort: Ok", "ConnectDevice: Ok",
                                                 "Projected: Ok", "Connected: Ok"}
                                  << QStringList{"connected"};
        // States 6 and 7 both carry reason 10, yet one failure line is expected, not two. Its
        // prefix is the last step reached, ConnectDevice from state 3.
        QTest::newRow("login refused") << QStringList{"vpn:1:0", "vpn:3:0", "vpn:6:10", "vpn:7:10"}
                                       << QStringList{"Do connect to PPTP", "OpenPort: Ok", "ConnectDevice: Ok",
                                                      "ConnectDevice: " + refused}
                                       << QStringList{"disconnected", "error:ConnectDevice: " + refused};
        // Reason 9 must give the same text as reason 10 above. State 2 was the last step, so the
        // prefix is Authenticate this time.
        QTest::newRow("no secrets") << QStringList{"vpn:1:0", "vpn:2:0", "vpn:7:9"}
                                    << QStringList{"Do connect to PPTP", "OpenPort: Ok", "Authenticate: Ok",
                                                   "Authenticate: " + refused}
                                    << QStringList{"disconnected", "error:Authenticate: " + refused};
        const QString noAnswer = texts.errorString(dialup::ErrorServerNotResponding);
        // No VPN signal reports this end, only the general one, so the backend has to listen to
        // both. The dial had got as far as OpenPort, which prefixes the error.
        QTest::newRow("deactivated while dialling") << QStringList{"vpn:1:0", "active:4:6"}
                                                    << QStringList{"Do connect to PPTP", "OpenPort: Ok",
                                                                   "OpenPort: " + noAnswer}
                                                    << QStringList{"disconnected", "error:OpenPort: " + noAnswer};
    }

    void progress()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, logs);
        QFETCH(QStringList, signalsSeen);
        auto link = makeLink();
        Recorder rec(link.get());

        link->dial(PROTO_PPTP, "203.0.113.9", "alice", kPassword, kKey);
        const QString active = activePath();
        QVERIFY(!active.isEmpty());
        for (const QString &e : events) {
            // For example "vpn:6:10" becomes vpnState(active, 6, 10); any other prefix goes to
            // activeState().
            const QStringList f = e.split(':');
            if (f[0] == "vpn")
                vpnState(active, f[1].toUInt(), f[2].toUInt());
            else
                activeState(active, f[1].toUInt(), f[2].toUInt());
        }
        // The mock's signals reach the backend through the event loop, which these waiting
        // compares keep running until the lists match.
        QTRY_COMPARE_WITH_TIMEOUT(rec.signalsSeen, signalsSeen, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rec.logs, logs, 2000);
        // In the rows of progress_data() a failed dial starts with "disconnected", so the row
        // itself tells which outcome to check.
        const bool failed = signalsSeen.first() == "disconnected";
        QCOMPARE(link->hasLink(), !failed);
        // After a failure the backend must also tell NM to drop the connection, and after a
        // success it must not.
        QCOMPARE(methodsCalled(kManager).contains("DeactivateConnection"), failed);
    }

    void statistics()
    {
        auto link = makeLink();
        Recorder rec(link.get());
        connectLink(link.get(), &rec);
        const QString active = activePath();
        // Links the active connection to the mocked Ethernet device, whose counters init() set;
        // the backend needs this to find them.
        QVERIFY(mock(active, "UpdateProperties", {kNm + ".Connection.Active",
                     QVariantMap{{"Devices", QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kDevice)})}}})
                    .type() == QDBusMessage::ReplyMessage);

        QTRY_VERIFY_WITH_TIMEOUT(!rec.stats.isEmpty(), 3000);
        // Received bytes come first, then sent ones, and the first report holds the device's
        // totals as they are.
        QCOMPARE(rec.stats.first(), qMakePair(qulonglong(5000), qulonglong(777)));
        QCOMPARE(prop(kDevice, kNm + ".Device.Statistics", "RefreshRateMs").toUInt(), 1000u);
    }

    void linkTornDown()
    {
        auto link = makeLink();
        Recorder rec(link.get());
        connectLink(link.get(), &rec);
        const QString active = activePath();
        // The mock drops the connection on its own, as when NM ends the link without being asked
        // by the program.
        QCOMPARE(mock(kManager, "RemoveActiveConnection", {kDevice, active}).type(), QDBusMessage::ReplyMessage);

        QTRY_COMPARE_WITH_TIMEOUT(rec.signalsSeen, (QStringList{"connected", "disconnected"}), 3000);
        QVERIFY(!link->hasLink());
        // NM has already removed the connection, so the backend has nothing left to deactivate.
        QVERIFY(!methodsCalled(kManager).contains("DeactivateConnection"));
        // Longer than the 1000 ms refresh rate that statistics() checks, so a poll or a second
        // "disconnected" still pending would show up below.
        QTest::qWait(1200);
        QVERIFY(rec.stats.isEmpty());
        QCOMPARE(rec.signalsSeen.size(), 2);
    }

    void hangUp()
    {
        auto link = makeLink();
        Recorder rec(link.get());
        connectLink(link.get(), &rec);
        const QString active = activePath();

        QVERIFY(link->hangUp());
        // Compared without waiting: the signal has to be out before hangUp() returns.
        QCOMPARE(rec.signalsSeen, (QStringList{"connected", "disconnected"}));
        QVERIFY(methodsCalled(kManager).contains("DeactivateConnection"));
        QVERIFY(activePath().isEmpty());
        QVERIFY(!link->hasLink());
        // With no link left, hangUp() returns false and must not emit "disconnected" again, which
        // the count below confirms.
        QVERIFY(!link->hangUp());
        QCOMPARE(rec.signalsSeen.size(), 2);
    }
};

// Runs on QCoreApplication, so there is an event loop for D-Bus signals but no need for a display.
QTEST_GUILESS_MAIN(TestDialUpNm)
#include "tst_dialupnm.moc"
