/*
 * Gives a test a network namespace built by kit.sh and runs the helper in it. up() runs the
 * script, keeps the names it prints in m_env and moves the calling thread into the client
 * namespace; processes started from that thread, the helper among them, inherit it. So
 * startHelper() belongs after up() and on the same thread. down() goes back in reverse order:
 * helper, namespace, script. Entering namespaces and mounting need the rights for it, normally
 * root's.
 */
#include "support/kitfixture.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QElapsedTimer>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

// The process id in the name keeps test programs that run at the same time apart: process 4321
// uses "vk4321".
KitFixture::KitFixture()
    : m_id(QStringLiteral("vk%1").arg(QCoreApplication::applicationPid()))
    , m_script(QStringLiteral(VORLEN_SOURCE_DIR "/tests/fixtures/kit/kit.sh"))
{
}

KitFixture::~KitFixture()
{
    down();
}

// Returns the script's exit code, or -1 if it does not start, crashes or takes over 60 seconds. On
// a failed start or a timeout out is left as it was; otherwise it holds all of standard output
// followed by all of standard error.
int KitFixture::kit(const QStringList &args, QString *out) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLEN_KIT_ID"), m_id);
    env.insert(QStringLiteral("VORLEN_KIT_OWNER"), QString::number(QCoreApplication::applicationPid()));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/bin/bash"), QStringList{m_script} + args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool KitFixture::up(QString *error)
{
    QString out;
    if (kit({QStringLiteral("up")}, &out) != 0) {
        *error = QStringLiteral("kit.sh up failed: ") + out;
        return false;
    }
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        // A line VORLEN_KIT_NS_CLIENT='abc' is stored as NS_CLIENT with the value abc: the prefix
        // has 11 characters and the first "=" is at 20, so the name is the 9 between. Other lines
        // of output are passed over.
        const int eq = line.indexOf(QLatin1Char('='));
        if (!line.startsWith(QLatin1String("VORLEN_KIT_")) || eq < 0)
            continue;
        QString v = line.mid(eq + 1);
        if (v.size() >= 2 && v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))
            v = v.mid(1, v.size() - 2);
        m_env.insert(line.mid(11, eq - 11), v);
    }
    // Opened before the move, as down() needs this descriptor to get back. It is the thread's own
    // entry because setns() moves only the calling thread.
    m_originalNs = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QByteArray ns = "/run/netns/" + value(QStringLiteral("NS_CLIENT")).toLocal8Bit();
    const int fd = ::open(ns.constData(), O_RDONLY | O_CLOEXEC);
    if (m_originalNs < 0 || fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        if (fd >= 0)
            ::close(fd);
        *error = QStringLiteral("cannot enter namespace ") + QString::fromLocal8Bit(ns);
        // m_inClient is still false here, so this closes the saved descriptor and takes the kit
        // down without a setns() back.
        down();
        return false;
    }
    ::close(fd);
    m_inClient = true;
    return true;
}

// Each step checks its own state, so this may run twice or after a failed up(); the destructor
// relies on that. The thread leaves the namespace before the script's down runs, since a namespace
// lives on while a thread is in it.
void KitFixture::down()
{
    stopHelper();
    if (m_inClient) {
        ::setns(m_originalNs, CLONE_NEWNET);
        m_inClient = false;
    }
    if (m_originalNs >= 0) {
        ::close(m_originalNs);
        m_originalNs = -1;
    }
    if (!m_env.isEmpty()) {
        kit({QStringLiteral("down")});
        m_env.clear();
    }
}

// Returns true only once the helper's socket exists. A second call replaces the running helper,
// but resolv.conf and the state folder stay in m_tmp, so a restarted helper finds what the last
// one left.
bool KitFixture::startHelper(QString *error, const QStringList &extraArgs)
{
    stopHelper();
    // The helper wants a socket folder only its own user may write.
    const QString dir = m_tmp.path() + QStringLiteral("/run");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                   | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                   | QFileDevice::ReadOther | QFileDevice::ExeOther);
    m_socket = dir + QStringLiteral("/helper.sock");
    // The namespace's routes and firewall are the helper's own, but
    // /etc/resolv.conf is the host's: the helper gets a private one over it
    // in a mount namespace of its own, and a state folder of its own.
    const QString conf = m_tmp.path() + QStringLiteral("/resolv.conf");
    QFile confFile(conf);
    if (!confFile.exists() && (!confFile.open(QIODevice::WriteOnly) || confFile.write("nameserver 198.18.0.1\n") < 0)) {
        *error = QStringLiteral("cannot write ") + conf;
        return false;
    }
    // Closing writes out the buffered line before the new process mounts and reads the file.
    confFile.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLENVPN_DNS_BACKEND"), QStringLiteral("resolvconf"));
    env.insert(QStringLiteral("VORLENVPN_HELPER_STATE_DIR"), m_tmp.path() + QStringLiteral("/helper-state"));
    m_helper = new QProcess;
    m_helper->setProcessEnvironment(env);
    m_helper->setProcessChannelMode(QProcess::MergedChannels);
    // The mount comes first, then the wrapper (which may drop the rights
    // to mount), then the helper.
    QStringList argv{QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                     QStringLiteral("private"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("mount --bind \"$1\" /etc/resolv.conf && shift && exec \"$@\""),
                     QStringLiteral("sh"), conf};
    // In sh -c the second "sh" becomes $0 and conf $1; after the mount, shift drops conf and exec
    // puts the rest of the list in the shell's place, so no shell stays between QProcess and the
    // command. Private propagation keeps the mount out of the host's own tree.
    argv << m_wrapper << QStringLiteral(VORLEN_BINARY_DIR "/helper/vorlen-helper") << QStringLiteral("--socket") << m_socket
         << QStringLiteral("--group") << QStringLiteral("root") << extraArgs;
    // The list is passed by reference, so start() sees it after takeFirst() has removed the
    // program, whichever argument is evaluated first.
    m_helper->start(argv.takeFirst(), argv);
    if (!m_helper->waitForStarted(5000)) {
        *error = QStringLiteral("vorlen-helper did not start: ") + m_helper->errorString();
        stopHelper();
        return false;
    }
    QElapsedTimer t;
    t.start();
    // waitForStarted() tells only that unshare runs, so the socket file is taken as the sign that
    // the helper is up.
    while (!QFileInfo(m_socket).exists()) {
        if (m_helper->state() != QProcess::Running || t.elapsed() > 5000) {
            *error = QStringLiteral("vorlen-helper does not listen: ") + helperOutput();
            stopHelper();
            return false;
        }
        QThread::msleep(5);
    }
    qputenv("VORLENVPN_HELPER_SOCKET", m_socket.toLocal8Bit());
    return true;
}

// readAll() hands out each byte once, so the output is gathered in m_helperLog. Nothing here
// clears the log: it stays readable after the helper has stopped and spans restarts.
QString KitFixture::helperOutput()
{
    if (m_helper)
        m_helperLog += m_helper->readAll();
    return QString::fromLocal8Bit(m_helperLog);
}

void KitFixture::stopHelper()
{
    if (!m_helper)
        return;
    helperOutput();
    // Asks first, so the helper can clean up after itself, and kills it only after 5 seconds.
    m_helper->terminate();
    if (!m_helper->waitForFinished(5000)) {
        m_helper->kill();
        m_helper->waitForFinished();
    }
    // Picks up what the helper wrote while ending, which would be lost with the QProcess.
    m_helperLog += m_helper->readAll();
    delete m_helper;
    m_helper = nullptr;
}

// Finds the live processes of that name in the client namespace. The kernel cuts comm to 15
// characters, so a longer name never matches. A process may end between the listing and the read
// of its stat file, and is then skipped.
QList<qint64> KitFixture::clientProcesses(const QString &comm) const
{
    QList<qint64> pids;
    QProcess p;
    p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("pids"), value(QStringLiteral("NS_CLIENT"))});
    p.waitForFinished(10000);
    for (const QByteArray &l : p.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const qint64 pid = l.trimmed().toLongLong(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) S ...": a zombie has gone as far as a test can tell.
        const QByteArray stat = f.readAll();
        // The name may hold brackets and spaces itself, hence the first "(" and the last ")": "77
        // (a) b) S 1" gives the name "a) b" and, two characters past the last bracket, the state
        // S.
        const int open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QString name = QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1));
        const char st = close + 2 < stat.size() ? stat.at(close + 2) : '?';
        if (name == comm && st != 'Z')
            pids << pid;
    }
    return pids;
}

// Lists the links of whichever namespace the calling thread is in, as the child process inherits
// it.
QStringList KitFixture::links() const
{
    // Through netlink: /sys/class/net shows the namespace sysfs was mounted in.
    QStringList names;
    QProcess p;
    p.start(QStringLiteral("ip"), {QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show")});
    p.waitForFinished(10000);
    for (const QByteArray &l : p.readAllStandardOutput().split('\n')) {
        // "3: veth0@if2: <UP>" splits into "3", " veth0@if2" and the rest; trimming and cutting at
        // "@" leaves "veth0". The empty piece after the last newline has one field and is skipped.
        const QList<QByteArray> f = l.split(':');
        if (f.size() >= 2)
            names << QString::fromLocal8Bit(f.at(1).trimmed().split('@').first());
    }
    return names;
}
