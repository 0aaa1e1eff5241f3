#include "daemon.h"

#include "commandgrammar.h"
#include "launchpolicy.h"
#include "log.h"
#include "request.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/close_range.h>
#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace helper {

void logLine(const QString &line)
{
    const QByteArray l = line.toUtf8();
    std::fprintf(stderr, "vorlen-helper: %s\n", l.constData());
    std::fflush(stderr);
}

namespace {

// A caller gets this long to send its record (and to take the reply), so a
// stalled one cannot hold up the others.
constexpr int kIoTimeoutMs = 2000;
// How long OpenVPN gets to exit on SIGTERM when the helper stops.
constexpr int kChildGraceMs = 5000;
constexpr char kConfigFd[] = "/dev/fd/3";

// Callers' text goes into the log escaped and cut short, so it cannot
// forge log lines.
QString printable(const QString &text)
{
    QString out;
    for (const QChar c : text.left(200)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > 200)
        out += QStringLiteral("...");
    return out;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void setTimeouts(int fd)
{
    timeval tv {kIoTimeoutMs / 1000, (kIoTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

qint64 monotonicMs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads up to size bytes within kIoTimeoutMs in all; stops early at end of
// stream or error. The limit is for the whole record: a caller that sends a
// byte now and then must not hold the service for as long as it likes.
int readRecord(int fd, char *buf, int size)
{
    const qint64 deadline = monotonicMs() + kIoTimeoutMs;
    int got = 0;
    while (got < size) {
        const qint64 left = deadline - monotonicMs();
        if (left <= 0)
            break;
        pollfd p {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::recv(fd, buf + got, std::size_t(size - got), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            break;
        got += int(n);
    }
    return got;
}

void sendReply(int fd, bool executed, int exitCode)
{
    unsigned char reply[servicerecords::kReplySize];
    servicerecords::writeReply(reply, executed, exitCode);
    ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
}

// systemd's readiness notification (Type=notify), without libsystemd.
void notifyReady()
{
    const char *path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path)
        return;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::size_t len = std::strlen(path);
    if (len >= sizeof addr.sun_path)
        return;
    std::memcpy(addr.sun_path, path, len);
    if (addr.sun_path[0] == '@')
        addr.sun_path[0] = '\0';   // abstract namespace
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const char msg[] = "READY=1";
    ::sendto(fd, msg, sizeof msg - 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&addr),
             socklen_t(offsetof(sockaddr_un, sun_path) + len));
    ::close(fd);
}

} // namespace

bool parseDaemonOptions(const QStringList &args, DaemonOptions *options, QString *error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        QString *target = nullptr;
        if (a == QLatin1String("--socket"))
            target = &options->socketPath;
        else if (a == QLatin1String("--group"))
            target = &options->group;
        else if (a == QLatin1String("--openvpn"))
            target = &options->openvpn;
        if (!target) {
            *error = QStringLiteral("unknown option: ") + a;
            return false;
        }
        if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
            *error = QStringLiteral("option needs a value: ") + a;
            return false;
        }
        *target = args.at(++i);
    }
    if (!options->socketPath.startsWith(QLatin1Char('/')) || !options->openvpn.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("--socket and --openvpn take absolute paths");
        return false;
    }
    return true;
}

Daemon::Daemon(const DaemonOptions &options)
    : m_options(options)
{
}

Daemon::~Daemon()
{
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_signalFd >= 0)
        ::close(m_signalFd);
}

bool Daemon::listen()
{
    const group *g = ::getgrnam(m_options.group.toLocal8Bit().constData());
    if (!g) {
        logLine(QStringLiteral("group '%1' does not exist").arg(m_options.group));
        return false;
    }
    m_gid = g->gr_gid;

    const QByteArray path = QFile::encodeName(m_options.socketPath);
    const QByteArray dir = QFile::encodeName(QFileInfo(m_options.socketPath).path());
    if (::mkdir(dir.constData(), 0755) < 0 && errno != EEXIST) {
        logLine(QStringLiteral("cannot create %1: %2").arg(QString::fromLocal8Bit(dir), errnoText()));
        return false;
    }
    // Whoever may write the folder may swap the socket for their own.
    struct stat ds {};
    if (::lstat(dir.constData(), &ds) < 0 || !S_ISDIR(ds.st_mode) || ds.st_uid != ::geteuid()
        || (ds.st_mode & (S_IWGRP | S_IWOTH))) {
        logLine(QStringLiteral("socket folder %1 must be a folder owned by uid %2 and writable by it alone")
                    .arg(QString::fromLocal8Bit(dir)).arg(::geteuid()));
        return false;
    }
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (std::size_t(path.size()) >= sizeof addr.sun_path) {
        logLine(QStringLiteral("socket path too long"));
        return false;
    }
    std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));

    struct stat ss {};
    if (::lstat(path.constData(), &ss) == 0) {
        if (!S_ISSOCK(ss.st_mode)) {
            logLine(QStringLiteral("%1 exists and is not a socket").arg(m_options.socketPath));
            return false;
        }
        ::unlink(path.constData());   // left by an earlier run
    }
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    // Created 0600, so nobody can connect before owner and mode are set.
    const mode_t old = ::umask(0177);
    const int rc = ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::umask(old);
    if (rc < 0) {
        logLine(QStringLiteral("cannot bind %1: %2").arg(m_options.socketPath, errnoText()));
        return false;
    }
    if (::chown(path.constData(), 0, m_gid) < 0 || ::chmod(path.constData(), 0660) < 0) {
        logLine(QStringLiteral("cannot set owner and mode of %1: %2").arg(m_options.socketPath, errnoText()));
        ::unlink(path.constData());
        return false;
    }
    if (::listen(m_listenFd, 16) < 0) {
        logLine(QStringLiteral("cannot listen: %1").arg(errnoText()));
        return false;
    }
    return true;
}

int Daemon::run()
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    sigaddset(&mask, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    m_signalFd = ::signalfd(-1, &mask, SFD_CLOEXEC);
    if (m_signalFd < 0 || !listen())
        return 1;
    logLine(QStringLiteral("listening on %1 (group %2, openvpn %3)")
                .arg(m_options.socketPath, m_options.group, m_options.openvpn));
    notifyReady();

    bool stop = false;
    while (!stop) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_signalFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            logLine(QStringLiteral("poll failed: %1").arg(errnoText()));
            break;
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo si {};
            if (::read(m_signalFd, &si, sizeof si) == ssize_t(sizeof si)) {
                if (si.ssi_signo == SIGCHLD)
                    reapChildren();
                else if (si.ssi_signo != SIGHUP) {
                    logLine(QStringLiteral("stopping on signal %1").arg(si.ssi_signo));
                    stop = true;
                }
            }
        }
        if (!stop && (fds[0].revents & POLLIN)) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                serveOne(fd);
                ::close(fd);
            }
        }
    }
    ::close(m_listenFd);
    m_listenFd = -1;
    ::unlink(QFile::encodeName(m_options.socketPath).constData());
    endChildren();
    return 0;
}

bool Daemon::callerAllowed(int fd, uid_t *uid, pid_t *pid)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0) {
        logLine(QStringLiteral("refused: peer credentials unavailable"));
        return false;
    }
    *uid = cred.uid;
    *pid = cred.pid;
    if (cred.uid == 0 || cred.gid == m_gid)
        return true;
    // The supplementary groups the caller held when it connected.
    QVector<gid_t> groups(64);
    socklen_t glen = socklen_t(groups.size() * sizeof(gid_t));
    int rc = ::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &glen);
    if (rc < 0 && errno == ERANGE) {   // glen now says how much is needed
        groups.resize(int(glen / sizeof(gid_t)));
        rc = ::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &glen);
    }
    if (rc == 0) {
        for (std::size_t i = 0; i < glen / sizeof(gid_t); ++i)
            if (groups[int(i)] == m_gid)
                return true;
    }
    logLine(QStringLiteral("refused caller uid %1 pid %2: not root and not in group %3")
                .arg(cred.uid).arg(cred.pid).arg(m_options.group));
    return false;
}

void Daemon::serveOne(int fd)
{
    uid_t uid = 0;
    pid_t pid = 0;
    if (!callerAllowed(fd, &uid, &pid))
        return;   // closed without a reply
    setTimeouts(fd);

    QByteArray record(int(servicerecords::kRequestSize), '\0');
    int got = readRecord(fd, record.data(), record.size());
    if (got == record.size()) {
        char extra;
        if (::recv(fd, &extra, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
            got = record.size() + 1;   // more than one record's worth
    }
    if (got != record.size()) {
        logLine(QStringLiteral("bad request from uid %1 pid %2: %3")
                    .arg(uid).arg(pid)
                    .arg(got > record.size() ? QStringLiteral("longer than %1 bytes").arg(record.size())
                                             : QStringLiteral("%1 of %2 bytes").arg(got).arg(record.size())));
        sendReply(fd, false, 0);
        return;
    }
    Request request;
    QString error;
    if (!decodeRequest(record, &request, &error)) {
        logLine(QStringLiteral("bad request from uid %1 pid %2: %3").arg(uid).arg(pid).arg(error));
        sendReply(fd, false, 0);
        return;
    }

    if (request.kind == servicerecords::REQUEST_START_OPENVPN) {
        // Answered at once; OpenVPN runs on as our child.
        sendReply(fd, startOpenVPN(request.commandLine, uid), 0);
        return;
    }
    const ParsedCommand command = parseCommandLine(request.commandLine);
    if (command.kind == ParsedCommand::Invalid) {
        logLine(QStringLiteral("refused from uid %1: \"%2\": %3").arg(uid).arg(printable(request.commandLine), command.error));
        sendReply(fd, false, 0);
        return;
    }
    int exitCode = 0;
    const bool executed = executeParsed(command, &exitCode);
    logLine(QStringLiteral("uid %1: \"%2\": executed = %3, exit code %4")
                .arg(uid).arg(printable(request.commandLine), executed ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(exitCode));
    sendReply(fd, executed, executed ? exitCode : 0);
}

bool Daemon::startOpenVPN(const QString &line, uid_t caller)
{
    LaunchLine launch;
    QString error;
    QByteArray config;
    if (!parseLaunchLine(line, &launch, &error)
        || !readCallerConfig(launch.configPath, caller, &config, &error)) {
        logLine(QStringLiteral("launch refused for uid %1: %2").arg(caller).arg(printable(error)));
        return false;
    }

    // OpenVPN reads the checked bytes from a sealed memory file, not the
    // caller's file, which the caller could rewrite after the check.
    const int memFd = ::memfd_create("vorlen-openvpn-config", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memFd < 0 || ::write(memFd, config.constData(), std::size_t(config.size())) != config.size()
        || ::fcntl(memFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) < 0) {
        logLine(QStringLiteral("launch failed: cannot hold the configuration: %1").arg(errnoText()));
        if (memFd >= 0)
            ::close(memFd);
        return false;
    }

    const QByteArray program = QFile::encodeName(m_options.openvpn);
    const QByteArray port = QByteArray::number(launch.managementPort);
    // --script-security after --config: the last one given wins.
    const char *argv[] = {program.constData(), "--config", kConfigFd, "--script-security", "1",
                          "--management", "127.0.0.1", port.constData(),
                          "--management-query-passwords", nullptr};
    const char *envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};

    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) < 0) {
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
        logLine(QStringLiteral("launch failed: fork: %1").arg(errnoText()));
        ::close(errPipe[0]);
        return false;
    }
    m_children.insert(pid);
    // The pipe closes on a successful exec; otherwise it carries errno.
    int childErrno = 0;
    ssize_t n;
    do {
        n = ::read(errPipe[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    ::close(errPipe[0]);
    if (n > 0) {
        logLine(QStringLiteral("launch failed: cannot run %1: %2")
                    .arg(m_options.openvpn, QString::fromLocal8Bit(std::strerror(childErrno))));
        return false;   // the child exits; SIGCHLD reaps it
    }
    logLine(QStringLiteral("started %1 (pid %2) for uid %3: config %4, management port %5")
                .arg(m_options.openvpn).arg(pid).arg(caller).arg(printable(launch.configPath)).arg(launch.managementPort));
    return true;
}

void Daemon::reapChildren()
{
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            break;
        m_children.remove(pid);
        if (WIFEXITED(status))
            logLine(QStringLiteral("openvpn pid %1 exited with %2").arg(pid).arg(WEXITSTATUS(status)));
        else if (WIFSIGNALED(status))
            logLine(QStringLiteral("openvpn pid %1 ended by signal %2").arg(pid).arg(WTERMSIG(status)));
    }
}

void Daemon::endChildren()
{
    reapChildren();
    if (m_children.isEmpty())
        return;
    for (const pid_t pid : qAsConst(m_children))
        ::kill(-pid, SIGTERM);   // each child leads its own process group
    for (int waited = 0; !m_children.isEmpty() && waited < kChildGraceMs; waited += 50) {
        pollfd p {m_signalFd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            signalfd_siginfo si {};
            ::read(m_signalFd, &si, sizeof si);
        }
        reapChildren();
    }
    for (const pid_t pid : qAsConst(m_children)) {
        logLine(QStringLiteral("openvpn pid %1 did not stop: killing it").arg(pid));
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    m_children.clear();
}

} // namespace helper
