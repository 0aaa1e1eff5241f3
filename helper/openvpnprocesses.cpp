#include "openvpnprocesses.h"

#include "callerfolder.h"
#include "log.h"
#include "servicerecords.h"
#include "socketserver.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace helper {

namespace {

constexpr char kConfigFd[] = "/dev/fd/3";
// OpenVPN's own output (the launch report) stays small: past this, its
// writes fail rather than fill /run. The management interface carries the
// log of a long run.
constexpr rlim_t kMaxOutputBytes = 256 * 1024;
// OpenVPN 2.6 maps about 13 MB; this leaves room and still bounds a runaway.
constexpr rlim_t kMaxAddressSpace = 512ull * 1024 * 1024;
constexpr rlim_t kMaxOpenFiles = 256;

QString errnoText(int e = errno)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// OpenVPN reads the checked bytes from a sealed memory file, not the
// caller's file, which the caller could rewrite after the check.
int sealedConfig(const QByteArray &config)
{
    const int fd = ::memfd_create("vorlen-openvpn-config", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (::write(fd, config.constData(), std::size_t(config.size())) != config.size()
        || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a client has connected to the Unix socket at path: its accepted
// end is listed with the same path, connected (state 03).
bool clientConnectedTo(const QString &path)
{
    QFile f(QStringLiteral("/proc/net/unix"));
    if (!f.open(QIODevice::ReadOnly))
        return true;   // cannot tell: do not end a tunnel on a guess
    const QByteArray wanted = QFile::encodeName(path);
    f.readLine();   // header
    while (!f.atEnd()) {
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        // Num RefCount Protocol Flags Type St Inode Path
        if (cols.size() >= 8 && cols.at(5) == "03" && cols.at(7) == wanted)
            return true;
    }
    return false;
}

// In the forked child: become uid/gid with CAP_NET_ADMIN alone, permitted,
// effective and ambient (so it survives the exec), nothing in the bounding
// set beside it, and no way to gain more. Raw system calls: the child of a
// threaded process may only make async-signal-safe calls.
bool dropToTunnelUser(uid_t uid, gid_t gid)
{
    for (int cap = 0; cap <= 63; ++cap) {
        if (cap != CAP_NET_ADMIN && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) < 0 && errno != EINVAL)
            return false;
    }
    if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) < 0 || ::syscall(SYS_setgroups, 0, nullptr) < 0
        || ::syscall(SYS_setresgid, gid, gid, gid) < 0 || ::syscall(SYS_setresuid, uid, uid, uid) < 0)
        return false;
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    data[0].effective = data[0].permitted = data[0].inheritable = 1u << CAP_NET_ADMIN;
    if (::syscall(SYS_capset, &header, data) < 0
        || ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0) < 0
        || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0)
        return false;
    return true;
}

// Signals a child's process group as the OpenVPN user, which may signal its
// own processes, so the helper needs no capability to signal anyone's. Only
// this thread's effective uid changes, and root's comes back with it.
void signalAs(uid_t uid, pid_t group, int sig)
{
    ::syscall(SYS_setresuid, -1, uid, -1);
    ::kill(-group, sig);
    ::syscall(SYS_setresuid, -1, 0, -1);
}

} // namespace

OpenVPNProcesses::OpenVPNProcesses(const QString &program, const OpenVPNLimits &limits, LogLimiter *log)
    : m_program(program)
    , m_limits(limits)
    , m_log(log)
{
}

void OpenVPNProcesses::logFor(uid_t caller, const QString &line)
{
    CallerLines lines(m_log, caller);
    logLine(line);
}

OpenVPNProcesses::~OpenVPNProcesses()
{
    endAll();
}

bool OpenVPNProcesses::openvpnUser(uid_t *uid, gid_t *gid, QString *error) const
{
    const passwd *pw = ::getpwnam(m_limits.user.toLocal8Bit().constData());
    if (!pw || pw->pw_uid == 0) {
        *error = QStringLiteral("the OpenVPN user '%1' %2").arg(m_limits.user, pw ? QStringLiteral("is root") : QStringLiteral("does not exist"));
        return false;
    }
    *uid = pw->pw_uid;
    *gid = pw->pw_gid;
    return true;
}

bool OpenVPNProcesses::start(const OpenVPNLaunch &launch, QString *error, bool *busy)
{
    *busy = false;
    uid_t runUid = 0;
    gid_t runGid = 0;
    if (!openvpnUser(&runUid, &runGid, error))
        return false;
    // OpenVPN lets only this user's processes use the management socket.
    const passwd *callerPw = ::getpwuid(launch.caller);
    if (!callerPw) {
        *error = QStringLiteral("uid %1 has no user name for the management interface").arg(launch.caller);
        return false;
    }
    const QByteArray callerName(callerPw->pw_name);

    // One OpenVPN per caller: a new launch ends the previous run.
    for (Child &c : m_children)
        if (c.caller == launch.caller)
            terminate(&c, QStringLiteral("a new launch of the same caller"));
    if (m_children.size() >= m_limits.maxProcesses) {
        *error = QStringLiteral("%1 OpenVPN processes run already").arg(m_children.size());
        *busy = true;
        return false;
    }

    const int memFd = sealedConfig(launch.config);
    if (memFd < 0) {
        *error = QStringLiteral("cannot hold the configuration: ") + errnoText();
        return false;
    }
    const QString socketName = QLatin1String(servicerecords::kManagementSocketPrefix) + QString::number(launch.managementPort);
    // OpenVPN reaches the caller's folder through the descriptor it inherits
    // as fd 4, so it needs no right to any folder above it.
    const QString socketPath = QStringLiteral("/proc/self/fd/4/") + socketName;
    const QByteArray program = QFile::encodeName(m_program);
    const QByteArray socket = QFile::encodeName(socketPath);
    // --script-security after --config: the last one given wins. With
    // --persist-tun a restart (a server reset, ping-restart) keeps the tun
    // device and its routes, so traffic does not leave outside the tunnel.
    // --nobind: a configuration without `client` (tls-client, p2p) would
    // otherwise bind its `port` (1194 by default) on every interface. The
    // management interface is a Unix socket in the caller's folder that
    // OpenVPN serves to the caller's uid alone.
    const char *argv[] = {program.constData(), "--config", kConfigFd, "--script-security", "1", "--persist-tun",
                          "--nobind", "--suppress-timestamps", "--management", socket.constData(), "unix",
                          "--management-client-user", callerName.constData(),
                          "--management-query-passwords", nullptr};
    const char *envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};

    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) < 0) {
        *error = QStringLiteral("pipe: ") + errnoText();
        ::close(memFd);
        return false;
    }
    const int output = launch.reportFd;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // Past the output limit a write fails instead of killing OpenVPN.
        ::signal(SIGXFSZ, SIG_IGN);
        ::setsid();
        // Moved out of the way first, so no dup2 below overwrites another.
        const int devnull = ::fcntl(::open("/dev/null", O_RDWR), F_DUPFD, 10);
        const int out = output >= 0 ? ::fcntl(output, F_DUPFD, 10) : devnull;
        const int config = ::fcntl(memFd, F_DUPFD, 10);
        const int folder = ::fcntl(launch.folderFd, F_DUPFD, 10);
        const bool fd3 = config >= 0 && folder >= 0 && ::dup2(config, 3) == 3 && ::dup2(folder, 4) == 4;
        const rlimit fsize {kMaxOutputBytes, kMaxOutputBytes}, as {kMaxAddressSpace, kMaxAddressSpace},
            files {kMaxOpenFiles, kMaxOpenFiles}, core {0, 0};
        bool ok = devnull >= 0 && ::dup2(devnull, 0) == 0 && ::dup2(out, 1) == 1 && ::dup2(out, 2) == 2 && fd3
                  && ::chdir("/") == 0 && ::setrlimit(RLIMIT_FSIZE, &fsize) == 0 && ::setrlimit(RLIMIT_AS, &as) == 0
                  && ::setrlimit(RLIMIT_NOFILE, &files) == 0 && ::setrlimit(RLIMIT_CORE, &core) == 0
                  && dropToTunnelUser(runUid, runGid);
        // After the change of user, which clears it; the socket folder keeps
        // others out, so the socket itself may be open to all.
        ok = ok && ::prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && ::getppid() == parent;
        ::umask(0);
        if (!ok) {
            const int e = errno;
            ::write(errPipe[1], &e, sizeof e);
            ::_exit(127);
        }
        // Nothing but 0-4 reaches OpenVPN. Marked close-on-exec rather than
        // closed, so errPipe (close-on-exec already) still reports a failed
        // exec; the loop is for kernels without close_range.
        if (::syscall(SYS_close_range, 5u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = 5; fd < 1024; ++fd)
                if (fd != errPipe[1])
                    ::close(fd);
        }
        ::execve(argv[0], const_cast<char *const *>(argv), const_cast<char *const *>(envp));
        const int e = errno;
        ::write(errPipe[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(errPipe[1]);
    ::close(memFd);
    if (pid < 0) {
        *error = QStringLiteral("fork: ") + errnoText();
        ::close(errPipe[0]);
        return false;
    }
    // A pidfd tells when this child ends without reaping anybody else's:
    // the tools of the command lines are children too, waited for by the
    // thread that runs them.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    // The pipe closes on a successful exec; otherwise it carries errno.
    int childErrno = 0;
    ssize_t n;
    do {
        n = ::read(errPipe[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    ::close(errPipe[0]);
    if (pidfd < 0) {
        ::kill(pid, SIGKILL);   // still root's when it failed before the exec
        signalAs(runUid, pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        *error = QStringLiteral("pidfd_open: ") + errnoText();
        return false;
    }
    Child child;
    child.pid = pid;
    child.caller = launch.caller;
    child.callerGid = launch.callerGid;
    child.runUid = runUid;
    child.socketName = socketName;
    child.socketPath = socketPath;
    child.folderFd = ::fcntl(launch.folderFd, F_DUPFD_CLOEXEC, 0);
    child.reportFd = launch.reportFd >= 0 ? ::fcntl(launch.reportFd, F_DUPFD_CLOEXEC, 0) : -1;
    child.attachBy = monotonicMs() + m_limits.attachWithinMs;
    m_children.insert(pidfd, child);
    if (n > 0) {
        *error = QStringLiteral("cannot run %1 as %2: %3").arg(m_program, m_limits.user, errnoText(childErrno));
        return false;   // the child exits; its pidfd reaps it
    }
    logFor(launch.caller, QStringLiteral("started %1 (pid %2, user %3): config %4, management %5/%6")
                              .arg(m_program).arg(pid).arg(m_limits.user).arg(launch.configName, launch.folder, socketName));
    return true;
}

void OpenVPNProcesses::addPollFds(QVector<pollfd> *fds) const
{
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it)
        fds->append({it.key(), POLLIN, 0});
}

int OpenVPNProcesses::timeoutMs() const
{
    qint64 first = -1;
    for (const Child &c : m_children) {
        for (const qint64 at : {c.killAt, c.killAt ? 0 : c.attachBy})
            if (at && (first < 0 || at < first))
                first = at;
    }
    return first < 0 ? -1 : int(qMax<qint64>(0, first - monotonicMs()));
}

void OpenVPNProcesses::process(const QVector<pollfd> &fds)
{
    for (const pollfd &p : fds)
        if ((p.revents & POLLIN) && m_children.contains(p.fd))
            reap(p.fd);
    const qint64 now = monotonicMs();
    for (Child &c : m_children) {
        if (c.killAt && c.killAt <= now) {
            logFor(c.caller, QStringLiteral("openvpn pid %1 did not stop: killing it").arg(c.pid));
            signalAs(c.runUid, c.pid, SIGKILL);
            c.killAt = 0;
            c.attachBy = 0;
        } else if (!c.killAt && c.attachBy && c.attachBy <= now) {
            c.attachBy = 0;
            if (!clientConnectedTo(c.socketPath))
                terminate(&c, QStringLiteral("no management client within %1 s").arg(m_limits.attachWithinMs / 1000));
        }
    }
}

void OpenVPNProcesses::reap(int pidfd)
{
    const Child child = m_children.value(pidfd);
    int status = 0;
    if (::waitpid(child.pid, &status, WNOHANG) <= 0)
        return;
    m_children.remove(pidfd);
    ::close(pidfd);
    QString how;
    if (WIFEXITED(status))
        how = QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
    else
        how = QStringLiteral("signal %1").arg(WTERMSIG(status));
    logFor(child.caller, QStringLiteral("openvpn pid %1 ended: %2").arg(child.pid).arg(how));
    reportLine(child.reportFd, QLatin1String(servicerecords::kReportEnded) + how);
    // A socket OpenVPN could not remove itself (killed) goes too.
    if (child.folderFd >= 0) {
        AsCaller as(child.caller, child.callerGid);
        ::unlinkat(child.folderFd, QFile::encodeName(child.socketName).constData(), 0);
    }
    for (const int fd : {child.folderFd, child.reportFd})
        if (fd >= 0)
            ::close(fd);
}

void OpenVPNProcesses::terminate(Child *child, const QString &why)
{
    if (child->killAt)
        return;
    logFor(child->caller, QStringLiteral("ending openvpn pid %1: %2").arg(child->pid).arg(why));
    signalAs(child->runUid, child->pid, SIGTERM);   // each child leads its own process group
    child->killAt = monotonicMs() + kGraceMs;
}

void OpenVPNProcesses::endAll()
{
    for (Child &c : m_children)
        terminate(&c, QStringLiteral("the helper stops"));
    while (!m_children.isEmpty()) {
        QVector<pollfd> fds;
        addPollFds(&fds);
        const int wait = timeoutMs();
        if (::poll(fds.data(), nfds_t(fds.size()), wait < 0 ? 50 : qMax(wait, 1)) < 0 && errno != EINTR)
            break;
        process(fds);
    }
}

} // namespace helper
