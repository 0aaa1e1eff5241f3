/*
 * Runs the service on one poll loop that watches the stop signals, the request socket and the
 * OpenVPN processes. A received record is decoded by the Dispatcher, which either starts OpenVPN
 * on the loop's own thread or, once the grammar has accepted the command line, queues it on the
 * CommandWorker's thread. A request is answered here unless the worker has taken over its
 * descriptor. The order of setup and teardown matters: signals are blocked before the worker
 * thread exists, and the worker is gone before the OpenVPN processes are ended.
 */
#include "daemon.h"

#include "callerfolder.h"
#include "commandgrammar.h"
#include "commandworker.h"
#include "launchpolicy.h"
#include "log.h"
#include "openvpnprocesses.h"
#include "request.h"
#include "servicerecords.h"
#include "socketserver.h"

#include <QFileInfo>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace helper {

namespace {

// Callers' text goes into the log escaped and cut short, so it cannot
// forge log lines.
QString printable(const QString &text)
{
    // The cut to 200 characters comes before the escaping, and an escaped character takes four (a
    // newline becomes \x0a), so the result can reach 800 characters plus the dots.
    QString out;
    for (const QChar c : text.left(200)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    // Looks at the original length, so a text of exactly 200 characters gets no dots.
    if (text.size() > 200)
        out += QStringLiteral("...");
    return out;
}

// systemd's readiness notification (Type=notify), without libsystemd.
void notifyReady()
{
    // Not being started with a notification socket is a normal case, so this and the failures
    // below return silently and the service runs on.
    const char *path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path)
        return;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::size_t len = std::strlen(path);
    // Using >= keeps one byte of sun_path free, so a file system path still ends in the zero that
    // addr was filled with.
    if (len >= sizeof addr.sun_path)
        return;
    std::memcpy(addr.sun_path, path, len);
    if (addr.sun_path[0] == '@')
        addr.sun_path[0] = '\0';   // abstract namespace
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // The terminating zero is not part of the message, hence the - 1. The address length below is
    // exact for the same kind of reason: in an abstract name every byte counts, so trailing zeros
    // would name a different socket.
    const char msg[] = "READY=1";
    ::sendto(fd, msg, sizeof msg - 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&addr),
             socklen_t(offsetof(sockaddr_un, sun_path) + len));
    ::close(fd);
}

// The parts of a running service, and what each request is turned into.
class Dispatcher
{
public:
    // Keeps a reference and plain pointers and owns none of them; run() declares all four before
    // the dispatcher, so they outlive it.
    Dispatcher(const DaemonOptions &options, const SocketServer *server, OpenVPNProcesses *processes,
               CommandWorker *worker)
        : m_options(options)
        , m_server(server)
        , m_processes(processes)
        , m_worker(worker)
    {
    }

    // Each path settles in.fd exactly once, either with one answer here or by handing it to the
    // worker.
    void dispatch(const IncomingRequest &in)
    {
        const uid_t uid = in.caller.uid;
        Request request;
        QString error;
        if (!decodeRequest(in.record, &request, &error)) {
            m_server->logTurnedAway(uid, QStringLiteral("bad request from uid %1 pid %2: %3").arg(uid).arg(in.caller.pid).arg(error));
            SocketServer::answer(in.fd, false, servicerecords::REFUSED_BAD_RECORD);
            return;
        }
        if (request.kind == servicerecords::REQUEST_START_OPENVPN) {
            // Answered at once; OpenVPN runs on as our child.
            const int refusal = launch(request.commandLine, in.caller);
            SocketServer::answer(in.fd, refusal == 0, refusal);
            return;
        }
        // Parsed before queuing, so a line the grammar refuses is answered at once and takes none
        // of the caller's places in the queue.
        const ParsedCommand command = parseCommandLine(request.commandLine);
        if (command.kind == ParsedCommand::Invalid) {
            m_server->logTurnedAway(uid, QStringLiteral("refused from uid %1: \"%2\": %3")
                        .arg(uid).arg(printable(request.commandLine), command.error));
            SocketServer::answer(in.fd, false, servicerecords::REFUSED_NOT_ALLOWED);
            return;
        }
        // A false return leaves in.fd with this method, which is why the busy answer is still sent
        // from here; after true the worker owns it.
        if (!m_worker->enqueue(in.fd, in.caller, command, printable(request.commandLine))) {
            m_server->logTurnedAway(uid, QStringLiteral("busy: uid %1 has %2 commands waiting; \"%3\" refused")
                        .arg(uid).arg(CommandWorker::kMaxQueuedPerCaller).arg(printable(request.commandLine)));
            SocketServer::answer(in.fd, false, servicerecords::REFUSED_BUSY);
        }
    }

private:
    // 0 once OpenVPN runs, else the refusal code. Either way the caller's
    // launch report says what happened.
    int launch(const QString &line, const Caller &caller)
    {
        // The folder and the report are opened before the line is even parsed, so that a refusal
        // for any later reason can be written to the report. If the OpenVPN user cannot be found,
        // error already holds the reason and start() is skipped.
        QString error;
        uid_t runUid = 0;
        gid_t runGid = 0;
        const bool haveUser = m_processes->openvpnUser(&runUid, &runGid, &error);
        CallerFolder folder;
        int report = -1;
        QString folderError;
        // The folder is looked for beside the socket: /run/vorlenvpn/VorlenOpenVPNService gives
        // /run/vorlenvpn.
        if (folder.open(QFileInfo(m_options.socketPath).path(), caller.uid, haveUser ? runGid : 0, &folderError))
            report = folder.newReport(caller.uid, caller.gid, &folderError);
        if (report < 0)
            logLine(QStringLiteral("no launch report for uid %1: %2").arg(caller.uid).arg(folderError));
        const int refusal = haveUser ? start(line, caller, folder, report, &error) : int(servicerecords::REFUSED_FAILED);
        if (refusal) {
            m_server->logTurnedAway(caller.uid, QStringLiteral("launch %1 for uid %2: %3")
                        .arg(refusal == servicerecords::REFUSED_FAILED ? QStringLiteral("failed") : QStringLiteral("refused"))
                        .arg(caller.uid).arg(printable(error)));
            reportLine(report, QLatin1String(servicerecords::kReportRefused) + printable(error));
        }
        // Closed on success as well as on refusal, so nothing may count on this descriptor number
        // once launch() has returned.
        if (report >= 0)
            ::close(report);
        return refusal;
    }

    int start(const QString &line, const Caller &caller, const CallerFolder &folder, int report, QString *error)
    {
        // Checks go from the line to the configuration to the folder, and the first failure picks
        // the refusal code and the text in *error.
        LaunchLine parsed;
        if (!parseLaunchLine(line, &parsed, error))
            return servicerecords::REFUSED_NOT_ALLOWED;
        OpenVPNLaunch launch;
        // Declared outside the block so that the result survives it, while the caller's rights end
        // with the block, before the process is started.
        bool read;
        {
            // Root opens no path a caller named: the file is read with the
            // caller's own rights.
            AsCaller as(caller.uid, caller.gid);
            read = readCallerConfig(parsed.configPath, caller.uid, &launch.config, error);
        }
        if (!read)
            return servicerecords::REFUSED_CONFIGURATION;
        if (folder.fd() < 0) {
            *error = QStringLiteral("the caller's folder cannot be used");
            return servicerecords::REFUSED_FAILED;
        }
        launch.caller = caller.uid;
        launch.callerGid = caller.gid;
        launch.managementPort = parsed.managementPort;
        launch.configName = printable(parsed.configPath);
        launch.folder = folder.path();
        launch.folderFd = folder.fd();
        launch.reportFd = report;
        // Set by the process list to tell a refusal for being busy from a real failure, as the
        // caller gets a different code for each.
        bool busy = false;
        if (!m_processes->start(launch, error, &busy))
            return busy ? servicerecords::REFUSED_BUSY : servicerecords::REFUSED_FAILED;
        return 0;
    }

    const DaemonOptions &m_options;
    const SocketServer *m_server;
    OpenVPNProcesses *m_processes;
    CommandWorker *m_worker;
};

// Negative means no time limit, as it does for poll(), so a plain minimum would be wrong: -1 and
// 500 give 500, and only two negatives give a negative.
int minTimeout(int a, int b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return qMin(a, b);
}

} // namespace

// Values are written to *options as they are met, so after a false return some may already be
// changed. A repeated option overrides the earlier one.
bool parseDaemonOptions(const QStringList &args, DaemonOptions *options, QString *error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--polkit")) {
            options->polkit = true;
            continue;
        }
        QString *target = nullptr;
        if (a == QLatin1String("--socket"))
            target = &options->socketPath;
        else if (a == QLatin1String("--group"))
            target = &options->group;
        else if (a == QLatin1String("--openvpn"))
            target = &options->openvpn;
        else if (a == QLatin1String("--openvpn-user"))
            target = &options->openvpnUser;
        // A number cannot be stored through target directly, so it lands in this string first and
        // is converted below.
        QString seconds;
        if (a == QLatin1String("--attach-within"))
            target = &seconds;
        if (!target) {
            *error = QStringLiteral("unknown option: ") + a;
            return false;
        }
        if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
            *error = QStringLiteral("option needs a value: ") + a;
            return false;
        }
        *target = args.at(++i);
        if (target == &seconds) {
            bool ok = false;
            options->attachWithinSeconds = seconds.toInt(&ok);
            // The upper bound also keeps the conversion to milliseconds in run() far inside an
            // int: 3600 becomes 3600000.
            if (!ok || options->attachWithinSeconds < 1 || options->attachWithinSeconds > 3600) {
                *error = QStringLiteral("--attach-within takes 1 to 3600 seconds");
                return false;
            }
        }
    }
    // Checked after the loop, so it covers the defaults too and does not depend on the order of
    // the options.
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

int Daemon::run()
{
    // A signalfd delivers only signals that are blocked; left unblocked, SIGTERM would end the
    // process at once and skip the cleanup at the end.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    // Blocked before any thread starts, so every thread keeps them blocked.
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    const int signalFd = ::signalfd(-1, &mask, SFD_CLOEXEC);
    if (signalFd < 0)
        return 1;

    // The result points to storage the C library may reuse, so the gid is taken from it right
    // below.
    const group *g = ::getgrnam(m_options.group.toLocal8Bit().constData());
    if (!g) {
        logLine(QStringLiteral("group '%1' does not exist").arg(m_options.group));
        ::close(signalFd);
        return 1;
    }
    SocketServer server(m_options.socketPath, g->gr_gid, m_options.group, m_options.polkit);
    if (!server.listen()) {
        ::close(signalFd);
        return 1;
    }
    // callerLines is declared before the process list and the worker because both hold a pointer
    // to it, and locals are destroyed in reverse order.
    OpenVPNLimits limits;
    limits.user = m_options.openvpnUser;
    limits.attachWithinMs = m_options.attachWithinSeconds * 1000;
    // What callers' requests did: commands, their tools, their OpenVPNs.
    LogLimiter callerLines(kCallerLinesBurst, kCallerLinesIntervalMs, QStringLiteral("about its requests"));
    OpenVPNProcesses processes(m_options.openvpn, limits, &callerLines);
    // The block below exists to end the worker at its closing brace: its destructor waits for the
    // running command, and only then does endAll() run.
    int exitCode = 0;
    {
        CommandWorker worker(&callerLines);
        Dispatcher dispatcher(m_options, &server, &processes, &worker);
        logLine(QStringLiteral("listening on %1 (group %2, openvpn %3 as %4)")
                    .arg(m_options.socketPath, m_options.group, m_options.openvpn, m_options.openvpnUser));
        // Sent only after listen() has succeeded, so whatever systemd starts next can already
        // connect.
        notifyReady();

        for (bool stop = false; !stop;) {
            // Rebuilt in every round, since sockets and processes come and go. The signal
            // descriptor must stay first, as fds[0] is tested below.
            QVector<pollfd> fds {{signalFd, POLLIN, 0}};
            server.addPollFds(&fds);
            processes.addPollFds(&fds);
            // The counts of lines held back that are due go out, so a caller
            // who stops right after its burst is still accounted for.
            const int counts = minTimeout(server.flushTurnedAway(), int(callerLines.flush(monotonicMs())));
            const int timeout = minTimeout(minTimeout(server.timeoutMs(), processes.timeoutMs()), counts);
            if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0) {
                if (errno == EINTR)
                    continue;
                logLine(QStringLiteral("poll failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
                exitCode = 1;
                break;
            }
            if (fds[0].revents & POLLIN) {
                signalfd_siginfo si {};
                // SIGHUP is read and dropped, so it does not stop the service. One signal is read
                // per round; another still pending makes the next poll return at once.
                if (::read(signalFd, &si, sizeof si) == ssize_t(sizeof si) && si.ssi_signo != SIGHUP) {
                    logLine(QStringLiteral("stopping on signal %1").arg(si.ssi_signo));
                    stop = true;
                }
            }
            // Runs even in the round that stops, while new requests are no longer taken then.
            processes.process(fds);
            if (stop)
                break;
            for (const IncomingRequest &in : server.process(fds))
                dispatcher.dispatch(in);
        }
        // Reached after a poll failure too. Closing the socket first means no requests arrive
        // while the worker finishes its command.
        server.close();
    }
    processes.endAll();
    ::close(signalFd);
    return exitCode;
}

} // namespace helper
