// Single instance and the way back out of the tray, with real processes of the program.
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include "localsite.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace {

struct ShmRow {
    qint64 creator = 0;
    int attached = 0;
    int id = -1;
};

// System V segments created by the given process, read from the kernel's
// table so that looking does not attach (an attach/detach would itself
// clean up an orphan and hide the fault under test).
QList<ShmRow> segmentsCreatedBy(qint64 pid)
{
    QList<ShmRow> rows;
    QFile f(QStringLiteral("/proc/sysvipc/shm"));
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    f.readLine();   // header
    while (!f.atEnd()) {
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        if (cols.size() < 7)
            continue;
        if (cols.at(4).toLongLong() == pid)
            rows.append({pid, cols.at(6).toInt(), cols.at(1).toInt()});
    }
    return rows;
}

bool waitUntil(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (cond())
            return true;
        QThread::msleep(50);
    }
    return cond();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void hiddenWindowComesBack_data();
    void hiddenWindowComesBack();
    void startAfterKilledCopySucceeds();
    void systemEndsTheProgramAsAQuit_data();
    void systemEndsTheProgramAsAQuit();
    void otherUserStartsBesideRunningCopy();

private:
    std::unique_ptr<QProcess> start(bool onDisplay, const QStringList &asUser = {}, const QStringList &args = {});
    // The copy's visible window of the main window's size, or else another.
    QString shownWindow(qint64 pid, bool main) const;
    QString shownMainWindow(qint64 pid) const { return shownWindow(pid, true); }
    QProcessEnvironment m_env;
    QTemporaryDir m_home;
    QString m_bin;
    QString m_display;
    QProcess m_xvfb;
    QList<qint64> m_pids;
};

void TestSingleInstance::initTestCase()
{
    m_bin = qEnvironmentVariable("VORLENVPN_BIN");
    if (m_bin.isEmpty())
        QSKIP("VORLENVPN_BIN not set (run through ctest)");
    // System V segments are machine-wide: another copy this user runs on
    // the machine meanwhile (a desktop session, another test run) would hold
    // the single instance and turn every start here away, and an orphan of
    // another run whose key file's inode was reused would pass for a running
    // copy. A private IPC namespace (root only) holds only this test's copies
    // and goes with it.
    if (::unshare(CLONE_NEWIPC) != 0)
        qInfo("no private IPC namespace (%s): another copy of this user can disturb the test", strerror(errno));
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("XDG_CONFIG_HOME", m_home.path());
    // The beacon's socket lives in the run-time folder, which defaults to
    // one inside the temporary folder: a private one keeps it apart too.
    const QString tmp = m_home.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp));
    QVERIFY(::chmod(QFile::encodeName(tmp).constData(), 01777) == 0);   // other users' copies too, as /tmp
    m_env.insert("TMPDIR", tmp);
    m_env.remove("XDG_RUNTIME_DIR");
    // Nothing the program may reach at start leaves this machine.
    for (const char *v : {"VORLENVPN_SERVICE_URL", "VORLENVPN_FALLBACK_URL", "VORLENVPN_IPLOOKUP_URL"})
        m_env.insert(v, "https://127.0.0.1:9");
    m_env.insert("VORLENVPN_HELPER_SOCKET", m_home.filePath("no-helper.sock"));
}

void TestSingleInstance::cleanup()
{
    // Copies killed here leave orphaned segments; remove them so the machine
    // is left as it was found.
    for (qint64 pid : qAsConst(m_pids)) {
        for (const ShmRow &row : segmentsCreatedBy(pid)) {
            if (row.attached == 0)
                QProcess::execute("ipcrm", {"-m", QString::number(row.id)});
        }
    }
    m_pids.clear();
}

std::unique_ptr<QProcess> TestSingleInstance::start(bool onDisplay, const QStringList &asUser, const QStringList &args)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = m_env;
    if (onDisplay) {
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", m_display);
    } else {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (asUser.isEmpty())
        p->start(m_bin, args);
    else
        p->start("setpriv", asUser + QStringList{"--", m_bin} + args);
    if (p->waitForStarted())
        m_pids.append(p->processId());
    return p;
}

QString TestSingleInstance::shownWindow(qint64 pid, bool main) const
{
    // The copy's visible windows include its tray icon; the main window is
    // the one of the main window's size.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    QProcess xdo;
    xdo.setProcessEnvironment(env);
    xdo.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    xdo.waitForFinished(10000);
    for (const QString &id : QString::fromLatin1(xdo.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        QProcess geo;
        geo.setProcessEnvironment(env);
        geo.start("xdotool", {"getwindowgeometry", id});
        geo.waitForFinished(10000);
        if (geo.readAllStandardOutput().contains("Geometry: 344x634") == main)
            return id;
    }
    return QString();
}

void TestSingleInstance::hiddenWindowComesBack_data()
{
    QTest::addColumn<QStringList>("hides");   // one way to hide per round
    QTest::addColumn<QString>("back");

    // "start": started with --minimized; "desktop": the window manager
    // minimises it; "caption": the caption's minimise button. Several rounds
    // each: a window the program minimised itself came back iconified (and
    // so hid again) about every other time.
    QTest::newRow("second start") << QStringList{"desktop"} << "second start";
    QTest::newRow("tray click after the caption's minimise")
        << QStringList{"caption", "caption", "caption"} << "tray click";
    QTest::newRow("tray click after the desktop's minimise")
        << QStringList{"desktop", "desktop"} << "tray click";
    QTest::newRow("tray click, either minimise")
        << QStringList{"desktop", "caption", "desktop", "caption"} << "tray click";
    QTest::newRow("tray click after a start minimised")
        << QStringList{"start", "caption"} << "tray click";
}

void TestSingleInstance::hiddenWindowComesBack()
{
    QFETCH(QStringList, hides);
    QFETCH(QString, back);

    for (const char *tool : {"Xvfb", "xdotool", "openbox", "trayer"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP("needs Xvfb, xdotool, openbox and trayer for a desktop with a tray");
    }
    const int n = 100 + int(QCoreApplication::applicationPid() % 800);
    m_display = QStringLiteral(":%1").arg(n);
    m_xvfb.start("Xvfb", {m_display, "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    QVERIFY(m_xvfb.waitForStarted());
    QVERIFY(waitUntil([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); }, 10000));
    QProcess wm, tray;
    QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
    xenv.insert("DISPLAY", m_display);
    wm.setProcessEnvironment(xenv);
    tray.setProcessEnvironment(xenv);
    auto stop = qScopeGuard([&] {
        for (QProcess *p : {&tray, &wm, &m_xvfb}) {
            p->terminate();
            p->waitForFinished(5000);
        }
    });
    wm.start("openbox", QStringList());
    tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "64"});
    QVERIFY(wm.waitForStarted() && tray.waitForStarted());
    const auto xdotool = [&](const QStringList &args) {
        return QProcess::execute("env", QStringList{"DISPLAY=" + m_display, "xdotool"} + args);
    };

    // A helper that answers and a service site that sends its list, so the
    // copy starts without a message box: a modal one would take the tray
    // icon's clicks.
    QLocalServer helper;
    QVERIFY(helper.listen(m_home.filePath("helper.sock")));
    m_env.insert("VORLENVPN_HELPER_SOCKET", m_home.filePath("helper.sock"));
    LocalSite site;
    QString error;
    QVERIFY2(site.start(&error), qPrintable(error));
    const QProcessEnvironment before = m_env;
    auto restoreEnv = qScopeGuard([&] { m_env = before; });
    for (const char *v : {"VORLENVPN_SERVICE_URL", "VORLENVPN_FALLBACK_URL", "VORLENVPN_IPLOOKUP_URL"})
        m_env.insert(v, site.baseUrl());
    m_env.insert("VORLENVPN_CA_BUNDLE", LocalSite::caFile());
    QSettings settings(m_home.filePath("VorlenVPN/VorlenVPN.conf"), QSettings::IniFormat);
    settings.setValue("checkUpdate", false);
    settings.sync();

    const bool startHidden = hides.first() == QLatin1String("start");
    auto first = start(true, {}, startHidden ? QStringList{"--minimized"} : QStringList());
    QVERIFY(first->waitForStarted());
    const qint64 pid = first->processId();
    QString window;
    QString icon;
    // The tray icon is the copy's other window; the main window is known
    // once it has been shown.
    QVERIFY2(waitUntil([&] {
        icon = shownWindow(pid, false);
        window = shownMainWindow(pid);
        return !icon.isEmpty() && (startHidden || !window.isEmpty());
    }, 15000), "the copy shows no window or no tray icon");

    for (const QString &hide : hides) {
        if (hide == QLatin1String("caption")) {
            // The caption's minimise button, as the user clicks it.
            QCOMPARE(xdotool({"mousemove", "--window", window, "299", "26", "click", "1"}), 0);
        } else if (hide == QLatin1String("desktop")) {
            QCOMPARE(xdotool({"windowminimize", window}), 0);
        }
        QVERIFY2(waitUntil([&] { return shownMainWindow(pid).isEmpty(); }, 10000),
                 qPrintable(QStringLiteral("the %1 minimise did not hide the window in the tray").arg(hide)));

        if (back == QLatin1String("tray click")) {
            // One left click on the icon, as the user gives it.
            QCOMPARE(xdotool({"mousemove", "--window", icon, "8", "8", "click", "1"}), 0);
        } else {
            auto second = start(true);
            QVERIFY(second->waitForStarted());
            QVERIFY2(second->waitForFinished(10000), "the second start did not end by itself");
            QCOMPARE(second->exitStatus(), QProcess::NormalExit);
            QCOMPARE(second->exitCode(), 0);
            QVERIFY(segmentsCreatedBy(second->processId()).isEmpty());
        }
        QVERIFY2(waitUntil([&] {
            const QString shown = shownMainWindow(pid);
            if (window.isEmpty())
                window = shown;
            return !shown.isEmpty() && shown == window;
        }, 10000), qPrintable(QStringLiteral("the window did not come back after the %1 minimise").arg(hide)));
        // Away from the icon, so that the next click enters it anew.
        QCOMPARE(xdotool({"mousemove", "0", "400"}), 0);
    }
    QCOMPARE(first->state(), QProcess::Running);
    first->kill();
    first->waitForFinished();
}

void TestSingleInstance::startAfterKilledCopySucceeds()
{
    auto first = start(false);
    QVERIFY(first->waitForStarted());
    const qint64 firstPid = first->processId();
    QVERIFY(waitUntil([&] { return !segmentsCreatedBy(firstPid).isEmpty(); }, 15000));

    ::kill(pid_t(firstPid), SIGKILL);
    QVERIFY(first->waitForFinished(5000));
    // The orphan is still there, attached by nobody.
    const QList<ShmRow> orphan = segmentsCreatedBy(firstPid);
    QCOMPARE(orphan.size(), 1);
    QCOMPARE(orphan.first().attached, 0);

    auto next = start(false);
    QVERIFY(next->waitForStarted());
    const qint64 nextPid = next->processId();
    // A refused copy would sit in its message box without a segment; a
    // started one holds the segment (or has run and ended by itself).
    const bool took = waitUntil([&] {
        return !segmentsCreatedBy(nextPid).isEmpty()
            || (next->state() == QProcess::NotRunning && next->exitCode() == 0);
    }, 15000);
    QVERIFY2(took, "the start after a killed copy was refused");
    QVERIFY(segmentsCreatedBy(firstPid).isEmpty());
    next->kill();
    next->waitForFinished();
}

void TestSingleInstance::systemEndsTheProgramAsAQuit_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM (the session's end, kill)") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl-C)") << int(SIGINT);
    QTest::newRow("SIGHUP (its terminal closed)") << int(SIGHUP);
}

void TestSingleInstance::systemEndsTheProgramAsAQuit()
{
    // Ended by the signal's default, the program left its OpenVPN to the
    // helper, which kept the tunnel up. Its own quit (the tunnel's end is
    // the connect flow's test) ends normally and gives the instance up.
    QFETCH(int, sig);
    QLocalServer helper;
    QVERIFY(helper.listen(m_home.filePath("helper.sock")));
    const QProcessEnvironment before = m_env;
    auto restoreEnv = qScopeGuard([&] { m_env = before; });
    m_env.insert("VORLENVPN_HELPER_SOCKET", m_home.filePath("helper.sock"));
    auto copy = start(false);
    QVERIFY(copy->waitForStarted());
    const qint64 pid = copy->processId();
    // The helper check runs once the window is built, after the signals
    // are watched.
    QVERIFY2(helper.waitForNewConnection(15000), "the copy did not check for its helper");
    QCOMPARE(::kill(pid_t(pid), sig), 0);
    QVERIFY2(copy->waitForFinished(15000), "the copy did not end");
    QCOMPARE(copy->exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy->exitCode(), 0);
    QVERIFY(segmentsCreatedBy(pid).isEmpty());
}

void TestSingleInstance::otherUserStartsBesideRunningCopy()
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("needs root and setpriv to start a copy as another user");
    QFile::setPermissions(m_home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    auto mine = start(false);
    QVERIFY(mine->waitForStarted());
    QVERIFY(waitUntil([&] { return !segmentsCreatedBy(mine->processId()).isEmpty(); }, 15000));

    // Each user has a copy of their own: another user's start is not refused.
    auto theirs = start(false, {"--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    QVERIFY(theirs->waitForStarted());
    // setpriv execs the program, so the pid is the program's.
    const qint64 theirPid = theirs->processId();
    const bool took = waitUntil([&] {
        return !segmentsCreatedBy(theirPid).isEmpty()
            || (theirs->state() == QProcess::NotRunning && theirs->exitCode() == 0);
    }, 15000);
    QVERIFY2(took, "another user's running copy refused this user's start");
    QCOMPARE(mine->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
