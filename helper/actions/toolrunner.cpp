/*
 * Runs a system tool as a child process, feeds it input, collects its stdout and stderr and hands
 * back its exit code. runTool resolves the name with findTool, spawns the program with a small
 * environment, then serves all three pipes from one poll loop until both output pipes have closed
 * or the time is up, and last reaps the child. The ran flag is set only after a normal exit within
 * the time limit. The state folder functions at the end stand apart from this.
 */
#include "actions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace helper {
namespace {

// The helper's own PATH has no say: only these four folders are tried, in this order, and the
// first executable regular file wins. Empty when none has it.
QString findTool(const QString &tool)
{
    for (const char *dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const QString path = QLatin1String(dir) + QLatin1Char('/') + tool;
        QFileInfo fi(path);
        if (fi.isFile() && fi.isExecutable())
            return path;
    }
    return QString();
}

// Storing -1 makes a second call harmless and lets poll skip the entry; the loop in runTool relies
// on both.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ToolResult runTool(const QString &tool, const QStringList &args, const QByteArray &input, int timeoutMs)
{
    ToolResult result;
    const QString path = findTool(tool);
    if (path.isEmpty())
        return result;

    // Holds the bytes argv points into, so it has to outlive the spawn call.
    QVector<QByteArray> argvData;
    argvData << QFile::encodeName(path);
    for (const QString &a : args)
        argvData << a.toUtf8();
    QVector<char *> argv;
    for (QByteArray &a : argvData)
        argv << a.data();
    argv << nullptr;
    char env0[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char env1[] = "LC_ALL=C";
    // Tools that talk to the system bus (pkcheck, resolvectl) use the
    // helper's own; tests give the helper a bus of their own.
    QByteArray bus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!bus.isEmpty())
        bus.prepend("DBUS_SYSTEM_BUS_ADDRESS=");
    // Without a bus address the third entry is null and ends the list there.
    char *envp[] = {env0, env1, bus.isEmpty() ? nullptr : bus.data(), nullptr};

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec keeps the tool from inheriting the helper's pipe ends; the copies dup2 makes
    // on 0, 1 and 2 do not carry the flag and stay open.
    if (::pipe2(in, O_CLOEXEC) < 0 || ::pipe2(out, O_CLOEXEC) < 0 || ::pipe2(err, O_CLOEXEC) < 0) {
        for (int *p : {in, out, err}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
        return result;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // The daemon blocks these signals for its signalfd; the tool gets defaults.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // While the helper still held the write ends of out and err, read would never report end of
    // file and the loop would run into its timeout.
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    if (rc != 0) {
        closeFd(in[1]);
        closeFd(out[0]);
        closeFd(err[0]);
        return result;
    }

    int written = 0;
    // With no input the tool sees end of file at once. Otherwise writes must not block, or helper
    // and tool could each wait for the other to drain a full pipe.
    if (input.isEmpty())
        closeFd(in[1]);
    else
        ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    while (out[0] >= 0 || err[0] >= 0) {
        // The limit covers the whole run, not each wait: with timeoutMs 5000 and 1200 ms gone,
        // poll gets 3800.
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (::poll(fds, 3, left) < 0) {
            if (errno == EINTR)
                continue;
            timedOut = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads to read, so output still in the pipe is drained before a 0
            // closes it.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                (i == 0 ? result.out : result.err).append(buf, int(n));
            else if (n == 0 || errno != EINTR)
                closeFd(i == 0 ? out[0] : err[0]);
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(in[1], input.constData() + written, std::size_t(input.size() - written));
            // A pipe may take only part: if 4096 of 10000 bytes went in, the next write starts at
            // offset 4096.
            if (n > 0)
                written += int(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                closeFd(in[1]);
            if (written >= input.size())
                closeFd(in[1]);
        }
    }
    closeFd(in[1]);
    closeFd(out[0]);
    closeFd(err[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    // A killed child is waited for too, or it would stay behind as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!timedOut && WIFEXITED(status)) {
        result.ran = true;
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

QString stateDir()
{
    QString dir = QString::fromLocal8Bit(qgetenv("VORLENVPN_HELPER_STATE_DIR"));
    if (dir.isEmpty())
        dir = QStringLiteral("/var/lib/vorlenvpn");
    return dir;
}

QString ensureStateDir()
{
    // Made on the first write only, so a helper that never changed anything
    // leaves no trace. An existing folder keeps its mode.
    const QString dir = stateDir();
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

} // namespace helper
