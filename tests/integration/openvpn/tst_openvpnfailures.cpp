// How real runs end when something goes wrong: OpenVPN killed, the server
// gone, no helper, an unprivileged caller, a configuration the helper refuses.
#include "support/kitfixture.h"
#include "recorder.h"
#include "support/testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <signal.h>

// One kit and one helper serve all slots, so a slot that changes the environment, the socket's
// permissions or the server puts it back for the next one.
class TestOpenVPNFailures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void helperAbsent();
    void unprivilegedCallerRefused_data();
    void unprivilegedCallerRefused();
    void refusedConfiguration_data();
    void refusedConfiguration();
    void openVPNKilledMidTunnel();
    void serverGoesAway();

private:
    // Waits for the first event of whatever kind, so an error ends the wait early instead of using
    // up the 20 s. True only if that single event is "connected".
    bool connectTunnel(Connection &c, Recorder &r);
    KitFixture m_kit;
};

void TestOpenVPNFailures::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    QString error;
    QVERIFY2(m_kit.up(&error), qPrintable(error));
    QVERIFY2(m_kit.startHelper(&error), qPrintable(error));
}

void TestOpenVPNFailures::cleanupTestCase()
{
    qDebug().noquote() << "helper log:\n" + m_kit.helperOutput();
    m_kit.down();
}

bool TestOpenVPNFailures::connectTunnel(Connection &c, Recorder &r)
{
    c.doConnect(1, "198.18.0.1", "vorlen", "kitpass", m_kit.udpConfig(), "");
    return QTest::qWaitFor([&] { return !r.events.isEmpty(); }, 20000) && r.events == QStringList{"connected"};
}

void TestOpenVPNFailures::helperAbsent()
{
    const QByteArray saved = qgetenv("VORLENVPN_HELPER_SOCKET");
    // Points the connector at a path in the kit's directory where no socket is expected, while the
    // real helper keeps running on its own.
    qputenv("VORLENVPN_HELPER_SOCKET", (m_kit.tempPath() + "/no-helper.sock").toLocal8Bit());
    Connection c;
    Recorder r(&c);
    c.doConnect(1, "198.18.0.1", "vorlen", "kitpass", m_kit.udpConfig(), "");
    QTRY_VERIFY(Connection::openVPNConnector()->isFinished());
    // Runs the event loop a little longer, so that a second event would be recorded too and fail
    // the size check below.
    QTest::qWait(100);
    // Restored ahead of the comparisons, because a failing QCOMPARE returns from the function at
    // once and the next slots would inherit the wrong socket.
    qputenv("VORLENVPN_HELPER_SOCKET", saved);
    // What to do, not a code.
    QCOMPARE(r.events.size(), 1);
    QVERIFY2(r.events.first().startsWith("error:") && r.events.first().contains("is not running")
                 && r.events.first().contains("systemctl start vorlen-helper.service"),
             qPrintable(r.events.first()));
    QVERIFY(m_kit.clientProcesses("openvpn").isEmpty());
}

void TestOpenVPNFailures::unprivilegedCallerRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    // Data functions run after initTestCase(), so the kit's configuration path is already known
    // here.
    QTest::newRow("launch") << 0
        << "\"/usr/sbin/openvpn\" --config \"" + m_kit.udpConfig()
               + "\" --management 127.0.0.1 40999 --management-query-passwords";
    // Inside the client namespace: had it run, the default route would go.
    QTest::newRow("execute") << 1 << "route DELETE 0.0.0.0";
}

void TestOpenVPNFailures::unprivilegedCallerRefused()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    // Let "nobody" reach the socket, so the helper's own caller check is
    // what refuses it.
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                     | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                     | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(m_kit.tempPath(), all));
    // Connecting to a Unix socket needs write permission on it and search permission on its
    // directory. The directory therefore gets 0755 and the socket 0777.
    QVERIFY(QFile::setPermissions(m_kit.helperSocket(), all | QFileDevice::WriteGroup | QFileDevice::WriteOther));

    static const char script[] =
        "import socket, sys\n"
        "rec = bytes([int(sys.argv[2])]) + sys.argv[3].encode('utf-16-le') + b'\\0\\0'\n"
        "rec = rec.ljust(1561, b'\\0')\n"
        "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
        "try:\n    s.connect(sys.argv[1])\nexcept OSError as e:\n    print('connect-failed', e); sys.exit(0)\n"
        // The answer may come, and the connection close, before the record
        // is out: read it anyway, as the client does.
        "try:\n    s.sendall(rec)\nexcept OSError:\n    pass\n"
        "try:\n    r = s.recv(5)\nexcept OSError:\n    r = b''\n"
        "print('reply', r.hex() if r else 'none')\n";
    QString out;
    // --clear-groups drops the supplementary groups as well, so no group membership is left over
    // from the test's own user.
    const int rc = testenv::run("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                                            script, m_kit.helperSocket(), QString::number(kind), line},
                                &out);
    // Back to 0660 before the first check that could leave the function.
    QFile::setPermissions(m_kit.helperSocket(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    QCOMPARE(rc, 0);
    // Told it may not, and nothing else: "refused caller", executed = 0.
    QCOMPARE(out.trimmed(), QStringLiteral("reply 0006000000"));
    // Gives an OpenVPN launched in spite of the refusal time to show up in the process list.
    QTest::qWait(300);
    QVERIFY(m_kit.clientProcesses("openvpn").isEmpty());
    QString routes;
    testenv::run("ip", {"-4", "route", "show", "default"}, &routes);
    QVERIFY2(routes.contains("198.18.0.1"), qPrintable(routes));
}

void TestOpenVPNFailures::refusedConfiguration_data()
{
    QTest::addColumn<QString>("directive");   // added to the kit's configuration
    QTest::addColumn<bool>("dropCa");         // its CA block removed
    QTest::addColumn<QString>("message");
    QTest::newRow("plugin") << "plugin /usr/lib/x86_64-linux-gnu/openvpn/plugins/openvpn-plugin-down-root.so \"/bin/touch MARKER\""
                            << false << "The VPN service refused this server's configuration: directive plugin is not allowed";
    QTest::newRow("up") << "up \"/bin/touch MARKER\"" << false
                        << "The VPN service refused this server's configuration: directive up is not allowed";
    // Admitted by the helper, refused by OpenVPN itself: its own words.
    QTest::newRow("no CA") << QString() << true
                           << "OpenVPN: Options error: You must define CA file (--ca) or CA path (--capath) "
                              "and/or peer fingerprint verification (--peer-fingerprint)";
}

// A configuration that cannot run is reported as such right away, with the
// reason, instead of after the management connect budget.
void TestOpenVPNFailures::refusedConfiguration()
{
    QFETCH(QString, directive);
    QFETCH(bool, dropCa);
    QFETCH(QString, message);
    // One marker per row, for example "ran-up". It exists only if the directive's touch command
    // was run, so a leftover from an earlier run is removed first.
    const QString marker = m_kit.tempPath() + "/ran-" + QTest::currentDataTag();
    QFile::remove(marker);
    QFile in(m_kit.udpConfig());
    QVERIFY(in.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(in.readAll());
    // Without DotMatchesEverythingOption the dot stops at line ends, and the CA block, which spans
    // several lines, would stay in.
    if (dropCa)
        text.remove(QRegularExpression("<ca>.*</ca>\\n", QRegularExpression::DotMatchesEverythingOption));
    // script-security 2 permits OpenVPN to run user scripts. With the default level a missing
    // marker could be OpenVPN's own doing and would prove nothing about the helper. The copy is
    // needed because replace() edits in place.
    if (!directive.isEmpty())
        text += QString(directive).replace("MARKER", marker) + "\nscript-security 2\n";
    // The file name contains a blank, so these rows also take a path with blanks through the
    // launch.
    const QString path = m_kit.tempPath() + "/refused " + QTest::currentDataTag() + ".ovpn";
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text.toUtf8());
    // Closing flushes the buffered text; the configuration has to be complete on disk before
    // doConnect() hands over its path.
    out.close();

    Connection c;
    Recorder r(&c);
    QElapsedTimer t;
    t.start();
    c.doConnect(1, "198.18.0.1", "vorlen", "kitpass", path, "");
    QTRY_VERIFY_WITH_TIMEOUT(Connection::openVPNConnector()->isFinished(), 30000);
    // The time is only printed. The one limit enforced is the 30 s of the wait above.
    qInfo("%s: the user was told after %lld ms", QTest::currentDataTag(), t.elapsed());
    QTest::qWait(50);
    // An exact match: one error with the full reason, and no disconnected() for a tunnel that
    // never came up.
    QCOMPARE(r.events, QStringList{"error:" + message});
    QVERIFY(m_kit.clientProcesses("openvpn").isEmpty());
    QVERIFY(!QFile::exists(marker));
}

void TestOpenVPNFailures::openVPNKilledMidTunnel()
{
    Connection c;
    Recorder r(&c);
    QVERIFY(connectTunnel(c, r));
    const QList<qint64> pids = m_kit.clientProcesses("openvpn");
    QCOMPARE(pids.size(), 1);
    // SIGKILL cannot be caught, so OpenVPN gets no chance to announce its exit. The end must still
    // be reported as a plain disconnected(), with no error event.
    QCOMPARE(::kill(pid_t(pids.first()), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(r.count("disconnected") == 1, 10000);
    QCOMPARE(r.events, (QStringList{"connected", "disconnected"}));
}

void TestOpenVPNFailures::serverGoesAway()
{
    Connection c;
    Recorder r(&c);
    QVERIFY(connectTunnel(c, r));
    QFile pidFile(m_kit.state() + "/server-udp.pid");
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t server = pid_t(pidFile.readAll().trimmed().toInt());
    // toInt() gives 0 for an empty or unreadable number, and kill(0, ...) would signal the test's
    // own process group.
    QVERIFY(server > 0);
    // SIGKILL: no exit notification reaches the client; only the keepalive
    // timeout tells it. OpenVPN keeps trying: no disconnected().
    QCOMPARE(::kill(server, SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(r.states.contains("RECONNECTING"), 20000);
    // Leaves time for a wrong disconnected() to arrive before the events are compared.
    QTest::qWait(500);
    QCOMPARE(r.events, QStringList{"connected"});
    QCOMPARE(m_kit.clientProcesses("openvpn").size(), 1);

    // Disconnecting has to work in the middle of a reconnect too, and be reported just once.
    c.doDisconnect();
    QTRY_VERIFY_WITH_TIMEOUT(r.count("disconnected") == 1, 10000);
    QCOMPARE(r.events, (QStringList{"connected", "disconnected"}));
    // Bring the server back for whatever runs next.
    QTRY_VERIFY(m_kit.kit({"status"}) != 0);
    // Started only after status has returned non-zero, so the killed server is no longer counted
    // as running.
    QCOMPARE(m_kit.kit({"start", "udp"}), 0);
}

QTEST_GUILESS_MAIN(TestOpenVPNFailures)
#include "tst_openvpnfailures.moc"
