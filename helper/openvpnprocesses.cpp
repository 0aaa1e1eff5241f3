#include "openvpnprocesses.h"

#include "log.h"
#include "socketserver.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace helper {

namespace {

constexpr char kConfigFd[] = "/dev/fd/3";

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

} // namespace

OpenVPNProcesses::OpenVPNProcesses(const QString &program)
    : m_program(program)
{
}

OpenVPNProcesses::~OpenVPNProcesses()
{
    endAll();
}

bool OpenVPNProcesses::start(const OpenVPNLaunch &launch, QString *error)
{
    const int memFd = sealedConfig(launch.config);
    if (memFd < 0) {
        *error = QStringLiteral("cannot hold the configuration: ") + errnoText();
        return false;
    }
    const QByteArray program = QFile::encodeName(m_program);
    const QByteArray port = QByteArray::number(launch.managementPort);
    // --script-security after --config: the last one given wins. With
    // --persist-tun a restart (a server reset, ping-restart) keeps the tun
    // device and its routes, so traffic does not leave outside the tunnel.
    const char *argv[] = {program.constData(), "--config", kConfigFd, "--script-security", "1", "--persist-tun",
                          "--management", "127.0.0.1", port.constData(),
                          "--management-query-passwords", nullptr};
    const char *envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};

    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) < 0) {
        *error = QStringLiteral("pipe: ") + errnoText();
        ::close(memFd);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        const int devnull = ::open("/dev/null", O_RDWR);
        const bool fd3 = memFd == 3 ? ::fcntl(3, F_SETFD, 0) == 0 : ::dup2(memFd, 3) == 3;
        if (devnull < 0 || ::dup2(devnull, 0) < 0 || !fd3 || ::chdir("/") < 0) {
            const int e = errno;
            ::write(errPipe[1], &e, sizeof e);
            ::_exit(127);
        }
        // Nothing but 0-3 reaches OpenVPN. Marked close-on-exec rather than
        // closed, so errPipe (close-on-exec already) still reports a failed
        // exec; the loop is for kernels without close_range.
        if (::syscall(SYS_close_range, 4u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = 4; fd < 1024; ++fd)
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
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        *error = QStringLiteral("pidfd_open: ") + errnoText();
        return false;
    }
    Child child;
    child.pid = pid;
    child.caller = launch.caller;
    m_children.insert(pidfd, child);
    if (n > 0) {
        *error = QStringLiteral("cannot run %1: %2").arg(m_program, errnoText(childErrno));
        return false;   // the child exits; its pidfd reaps it
    }
    logLine(QStringLiteral("started %1 (pid %2) for uid %3: config %4, management port %5")
                .arg(m_program).arg(pid).arg(launch.caller).arg(launch.configName).arg(launch.managementPort));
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
    for (const Child &c : m_children)
        if (c.killAt && (first < 0 || c.killAt < first))
            first = c.killAt;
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
            logLine(QStringLiteral("openvpn pid %1 did not stop: killing it").arg(c.pid));
            ::kill(-c.pid, SIGKILL);
            c.killAt = 0;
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
    if (WIFEXITED(status))
        logLine(QStringLiteral("openvpn pid %1 exited with %2").arg(child.pid).arg(WEXITSTATUS(status)));
    else if (WIFSIGNALED(status))
        logLine(QStringLiteral("openvpn pid %1 ended by signal %2").arg(child.pid).arg(WTERMSIG(status)));
}

void OpenVPNProcesses::terminate(Child *child)
{
    if (child->killAt)
        return;
    ::kill(-child->pid, SIGTERM);   // each child leads its own process group
    child->killAt = monotonicMs() + kGraceMs;
}

void OpenVPNProcesses::endAll()
{
    for (Child &c : m_children)
        terminate(&c);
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
