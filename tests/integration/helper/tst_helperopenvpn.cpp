// The real helper running the real OpenVPN 2.6 in the kit's client
// namespace, called by throwaway users: two group members and one
// non-member. Whose management channel is whose, one OpenVPN per caller,
// OpenVPN ended when nobody attaches, and the configurations the program
// ships and the kit's still running.
#include "support/kitfixture.h"
#include "support/testenv.h"
#include "support/throwawayuser.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

class TestHelperOpenVPN : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void memberConnects();
    void managementChannelIsTheCallers_data();
    void managementChannelIsTheCallers();
    void rapidLaunchesLeaveOnePerCaller();
    void unattendedOpenVPNEnds();
    void shippedConfigurationsRun();
    void enoughUnderTheUnitsCapabilities();

private:
    // The probe as user (setpriv arguments); its one line of output.
    QString probe(const testenv::ThrowawayUser &user, const QStringList &args, int timeoutMs = 30000);
    // The kit's UDP configuration as a file of user's own.
    QString configOf(const testenv::ThrowawayUser &user);
    QString folderOf(const testenv::ThrowawayUser &user) const;
    // OpenVPN processes in the client namespace, per uid that started them
    // (told by the folder each one's management socket is in).
    int openvpnCount() const { return m_kit.clientProcesses(QStringLiteral("openvpn")).size(); }

    KitFixture m_kit;
    QScopedPointer<testenv::ThrowawayUser> m_member, m_other, m_outsider;
    QString m_probe;
};

void TestHelperOpenVPN::initTestCase()
{
    VORLEN_REQUIRE_NETNS();
    m_member.reset(new testenv::ThrowawayUser(QStringLiteral("vtma")));
    QVERIFY(m_member->isValid());
    // The helper's group is the first member's own; the second one is in it
    // too, the outsider is not.
    m_other.reset(new testenv::ThrowawayUser(QStringLiteral("vtmb"), {m_member->name()}));
    m_outsider.reset(new testenv::ThrowawayUser(QStringLiteral("vtmn")));
    QVERIFY(m_other->isValid() && m_outsider->isValid());
    QString error;
    QVERIFY2(m_kit.up(&error), qPrintable(error));
    QVERIFY2(m_kit.startHelper(&error, {"--group", m_member->name()}), qPrintable(error));
    // Everyone may reach the socket's folder; the socket's mode and the
    // helper's own check decide the rest.
    QCOMPARE(::chmod(m_kit.tempPath().toLocal8Bit().constData(), 0755), 0);
    m_probe = m_kit.tempPath() + "/probe";
    QVERIFY(QFile::copy(qEnvironmentVariable("VORLEN_HELPER_PROBE"), m_probe));
    QVERIFY(QFile::setPermissions(m_probe, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
}

void TestHelperOpenVPN::cleanupTestCase()
{
    if (QTest::currentTestFailed())
        qDebug().noquote() << "helper log:\n" + m_kit.helperOutput();
    m_kit.down();
    m_member.reset();
    m_other.reset();
    m_outsider.reset();
}

void TestHelperOpenVPN::init()
{
    // Nothing of the test before: each member's launch ends its own run,
    // a helper restart ends them all.
    QString error;
    QVERIFY2(m_kit.startHelper(&error, {"--group", m_member->name()}), qPrintable(error));
    QTRY_COMPARE(openvpnCount(), 0);
}

QString TestHelperOpenVPN::probe(const testenv::ThrowawayUser &user, const QStringList &args, int timeoutMs)
{
    QString out;
    testenv::run("setpriv", user.setpriv() + QStringList{"env", "VORLENVPN_HELPER_SOCKET=" + m_kit.helperSocket(), m_probe}
                                + args,
                 &out, timeoutMs);
    return out.trimmed();
}

QString TestHelperOpenVPN::configOf(const testenv::ThrowawayUser &user)
{
    const QString path = m_kit.tempPath() + "/" + user.name() + ".ovpn";
    QFile::remove(path);
    if (!QFile::copy(m_kit.udpConfig(), path) || ::chown(path.toLocal8Bit().constData(), user.uid(), user.gid()) != 0)
        qFatal("cannot give the configuration to %s", qPrintable(user.name()));
    return path;
}

QString TestHelperOpenVPN::folderOf(const testenv::ThrowawayUser &user) const
{
    return QFileInfo(m_kit.helperSocket()).path() + "/" + QString::number(user.uid());
}

// A member's tunnel comes up through the Linux management backend and ends
// on its command.
void TestHelperOpenVPN::memberConnects()
{
    QCOMPARE(probe(*m_member, {"launch", configOf(*m_member), "41001"}), QStringLiteral("ran, exit code 0"));
    QCOMPARE(probe(*m_member, {"session", "41001", "vorlen", "kitpass"}), QStringLiteral("connected\nended"));
    QTRY_COMPARE(openvpnCount(), 0);
    QTRY_VERIFY(probe(*m_member, {"ended"}).startsWith("ended: "));
}

void TestHelperOpenVPN::managementChannelIsTheCallers_data()
{
    QTest::addColumn<QString>("who");
    QTest::newRow("outsider") << "outsider";
    QTest::newRow("other member") << "other";
}

// Neither a local user outside the group nor another member can reach the
// member's management interface, take its place before OpenVPN binds it,
// or read the launch report; root is turned away by OpenVPN itself.
void TestHelperOpenVPN::managementChannelIsTheCallers()
{
    QFETCH(QString, who);
    const testenv::ThrowawayUser &intruder = who == "outsider" ? *m_outsider : *m_other;
    const QString folder = folderOf(*m_member);
    const QString socket = folder + "/management.41002";
    // Before the launch: the folder is there from an earlier one, or made now.
    QCOMPARE(probe(*m_member, {"launch", configOf(*m_member), "41003"}), QStringLiteral("ran, exit code 0"));
    QVERIFY(probe(intruder, {"bind", socket}).startsWith("bind-failed: Permission denied"));

    QCOMPARE(probe(*m_member, {"launch", configOf(*m_member), "41002"}), QStringLiteral("ran, exit code 0"));
    QTRY_VERIFY(QFileInfo::exists(socket));
    QVERIFY(probe(intruder, {"manage-path", socket}).startsWith("refused: Permission denied"));
    QVERIFY(probe(intruder, {"bind", folder + "/management.41004"}).startsWith("bind-failed: Permission denied"));
    QCOMPARE(probe(intruder, {"read", folder + "/launch.log"}), QStringLiteral("unreadable"));
    // The intruder's own folder holds nothing of the member's.
    QCOMPARE(probe(intruder, {"manage", "41002"}), QStringLiteral("refused"));
    // Root can enter the folder, but OpenVPN serves the member's uid alone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    qstrncpy(a.sun_path, socket.toLocal8Bit().constData(), sizeof a.sun_path);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    timeval tv {5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    QCOMPARE(::recv(fd, &c, 1, 0), ssize_t(0));
    ::close(fd);
    // And the member still gets in.
    QCOMPARE(probe(*m_member, {"wait-manage", "41002"}),
             QStringLiteral("connected: >INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info"));
    struct stat st {};
    QCOMPARE(::stat(folder.toLocal8Bit().constData(), &st), 0);
    QCOMPARE(st.st_uid, m_member->uid());
    QCOMPARE(st.st_mode & 07777, mode_t(0770));
}

// Launch after launch from two members: each one's new launch ends its
// previous run, so one OpenVPN per member is left, the latest.
void TestHelperOpenVPN::rapidLaunchesLeaveOnePerCaller()
{
    const QString mine = configOf(*m_member), theirs = configOf(*m_other);
    int most = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 30; ++i) {
        QCOMPARE(probe(*m_member, {"launch", mine, QString::number(42000 + i)}), QStringLiteral("ran, exit code 0"));
        QCOMPARE(probe(*m_other, {"launch", theirs, QString::number(43000 + i)}), QStringLiteral("ran, exit code 0"));
        most = qMax(most, openvpnCount());
    }
    const qint64 launchMs = clock.elapsed();
    QTRY_COMPARE(openvpnCount(), 2);
    qInfo("60 launches in %lld ms; at most %d OpenVPN processes at a time, 2 left", launchMs, most);
    QTRY_VERIFY(QFileInfo::exists(folderOf(*m_member) + "/management.42029"));
    QTRY_VERIFY(QFileInfo::exists(folderOf(*m_other) + "/management.43029"));
    QVERIFY(probe(*m_member, {"wait-manage", "42029"}).startsWith("connected: >INFO:"));
    QVERIFY(probe(*m_other, {"wait-manage", "43029"}).startsWith("connected: >INFO:"));
}

void TestHelperOpenVPN::unattendedOpenVPNEnds()
{
    QString error;
    QVERIFY2(m_kit.startHelper(&error, {"--group", m_member->name(), "--attach-within", "1"}), qPrintable(error));
    QCOMPARE(probe(*m_member, {"launch", configOf(*m_member), "41005"}), QStringLiteral("ran, exit code 0"));
    QTRY_VERIFY_WITH_TIMEOUT(probe(*m_member, {"ended"}).startsWith("ended"), 10000);
    QCOMPARE(openvpnCount(), 0);
    QTRY_VERIFY(m_kit.helperOutput().contains("no management client within 1 s"));
}

// Every configuration of the built-in package gets past the helper's check
// and OpenVPN's own option parsing: its management interface comes up. The
// package ships without a CA, which OpenVPN insists on: the kit's is added.
void TestHelperOpenVPN::shippedConfigurationsRun()
{
    QFile caFile(m_kit.value("CA"));
    QVERIFY(caFile.open(QIODevice::ReadOnly));
    const QByteArray ca = "<ca>\n" + caFile.readAll() + "</ca>\n";
    QStringList configs;
    QDirIterator it(qEnvironmentVariable("VORLEN_SHIPPED_CONFIGS"), {"*.ovpn"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        configs << it.next();
    QVERIFY(!configs.isEmpty());
    int port = 44000;
    for (const QString &shipped : qAsConst(configs)) {
        const QString mine = m_kit.tempPath() + "/shipped.ovpn";
        QFile in(shipped), out(mine);
        QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(in.readAll() + "\n" + ca);
        out.close();
        QCOMPARE(::chown(mine.toLocal8Bit().constData(), m_member->uid(), m_member->gid()), 0);
        ++port;
        QCOMPARE(probe(*m_member, {"launch", mine, QString::number(port)}), QStringLiteral("ran, exit code 0"));
        const QString greeted = probe(*m_member, {"wait-manage", QString::number(port)});
        QFile report(folderOf(*m_member) + "/launch.log");
        report.open(QIODevice::ReadOnly);
        QVERIFY2(greeted.startsWith("connected: >INFO:"),
                 qPrintable(QFileInfo(shipped).fileName() + ": " + greeted + "\n" + report.readAll()));
    }
}

// With no capability but the unit's (and no new privileges), the helper
// still reads a configuration in a folder only its member may enter, brings
// the member's tunnel up, ends it, and runs a command line.
void TestHelperOpenVPN::enoughUnderTheUnitsCapabilities()
{
    QFile unit(qEnvironmentVariable("VORLEN_HELPER_UNIT"));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QStringList caps;
    for (const QByteArray &line : unit.readAll().split('\n'))
        if (line.startsWith("CapabilityBoundingSet="))
            for (const QByteArray &cap : line.mid(int(qstrlen("CapabilityBoundingSet="))).split(' '))
                caps << "+" + QString::fromLatin1(cap).toLower().remove("cap_");
    QVERIFY(!caps.isEmpty());
    m_kit.setHelperWrapper({"setpriv", "--bounding-set=-all," + caps.join(','), "--inh-caps=-all", "--no-new-privs", "--"});
    QString error;
    const bool started = m_kit.startHelper(&error, {"--group", m_member->name()});
    m_kit.setHelperWrapper({});
    QVERIFY2(started, qPrintable(error));

    const QString privateDir = m_kit.tempPath() + "/private-" + m_member->name();
    QVERIFY(QDir().mkpath(privateDir));
    QCOMPARE(::chown(privateDir.toLocal8Bit().constData(), m_member->uid(), m_member->gid()), 0);
    QCOMPARE(::chmod(privateDir.toLocal8Bit().constData(), 0700), 0);
    const QString config = privateDir + "/mine.ovpn";
    QVERIFY(QFile::rename(configOf(*m_member), config));
    const QString launched = probe(*m_member, {"launch", config, "41006"});
    QTest::qWait(200);
    QVERIFY2(launched == QStringLiteral("ran, exit code 0"), qPrintable(m_kit.helperOutput().right(600)));
    QCOMPARE(probe(*m_member, {"session", "41006", "vorlen", "kitpass"}), QStringLiteral("connected\nended"));
    QTRY_COMPARE(openvpnCount(), 0);
    // Ending a previous run needs no capability to signal: the helper does it
    // as the OpenVPN user.
    QCOMPARE(probe(*m_member, {"launch", config, "41007"}), QStringLiteral("ran, exit code 0"));
    QCOMPARE(probe(*m_member, {"launch", config, "41008"}), QStringLiteral("ran, exit code 0"));
    QTRY_VERIFY(m_kit.helperOutput().contains("ending openvpn pid"));
    QTRY_COMPARE(openvpnCount(), 1);
    const QString rule = "netsh advfirewall firewall %1 rule name=\"Unit caps\" dir=out action=block protocol=UDP localport=3478";
    QCOMPARE(probe(*m_member, {"raw", "1", rule.arg("add")}), QStringLiteral("reply=0100000000"));
    QCOMPARE(probe(*m_member, {"raw", "1", QString(rule).arg("delete").remove(" action=block")}),
             QStringLiteral("reply=0100000000"));
    qInfo("capabilities of the unit: %s", qPrintable(caps.join(' ')));
}

QTEST_GUILESS_MAIN(TestHelperOpenVPN)
#include "tst_helperopenvpn.moc"
