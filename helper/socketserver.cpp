#include "socketserver.h"

#include "log.h"
#include "polkitworker.h"
#include "servicerecords.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace helper {

namespace {

// The deadline passed while pkcheck ran, before the question's turn, or
// before the answer was taken: one line for all, so which thread saw it
// first does not change the log.
constexpr char kPolkitLate[] = "polkit did not answer in time";

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

SocketServer::SocketServer(const QString &path, gid_t gid, const QString &groupName, bool polkit)
    : m_path(path)
    , m_gid(gid)
    , m_groupName(groupName)
    , m_polkit(polkit)
    , m_polkitWorker(polkit ? new PolkitWorker : nullptr)
{
}

SocketServer::~SocketServer()
{
    close();
}

bool SocketServer::listen()
{
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray dir = QFile::encodeName(QFileInfo(m_path).path());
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
            logLine(QStringLiteral("%1 exists and is not a socket").arg(m_path));
            return false;
        }
        ::unlink(path.constData());   // left by an earlier run
    }
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0)
        return false;
    // Created 0600, so nobody can connect before owner and mode are set.
    const mode_t old = ::umask(0177);
    const int rc = ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::umask(old);
    if (rc < 0) {
        logLine(QStringLiteral("cannot bind %1: %2").arg(m_path, errnoText()));
        return false;
    }
    // With polkit the caller check alone decides, as for a D-Bus service.
    if (::chown(path.constData(), 0, m_gid) < 0 || ::chmod(path.constData(), m_polkit ? 0666 : 0660) < 0) {
        logLine(QStringLiteral("cannot set owner and mode of %1: %2").arg(m_path, errnoText()));
        ::unlink(path.constData());
        return false;
    }
    if (::listen(m_listenFd, 64) < 0) {
        logLine(QStringLiteral("cannot listen: %1").arg(errnoText()));
        return false;
    }
    return true;
}

void SocketServer::close()
{
    for (auto it = m_reading.cbegin(); it != m_reading.cend(); ++it)
        ::close(it.key());
    m_reading.clear();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

void SocketServer::addPollFds(QVector<pollfd> *fds) const
{
    if (m_listenFd >= 0)
        fds->append({m_listenFd, POLLIN, 0});
    if (m_polkitWorker)
        fds->append({m_polkitWorker->fd(), POLLIN, 0});
    for (auto it = m_reading.cbegin(); it != m_reading.cend(); ++it)
        if (it->admitted)
            fds->append({it.key(), POLLIN, 0});
}

int SocketServer::timeoutMs() const
{
    if (m_reading.isEmpty())
        return -1;
    qint64 first = m_reading.cbegin()->deadline;
    for (const Reading &r : m_reading)
        first = qMin(first, r.deadline);
    return int(qBound<qint64>(0, first - monotonicMs(), SocketServer::kRecordDeadlineMs));
}

QVector<IncomingRequest> SocketServer::process(const QVector<pollfd> &fds)
{
    QVector<IncomingRequest> complete;
    bool acceptReady = false;
    for (const pollfd &p : fds) {
        if (p.fd == m_listenFd) {
            acceptReady = p.revents & POLLIN;
            continue;
        }
        if (m_polkitWorker && p.fd == m_polkitWorker->fd()) {
            if (p.revents & POLLIN)
                takePolkitAnswers(&complete);
            continue;
        }
        auto it = m_reading.find(p.fd);
        if (it == m_reading.end() || !p.revents)
            continue;
        if (readSome(p.fd, &it.value(), &complete))
            m_reading.erase(it);
    }
    // Late ones: a caller that sends a byte now and then must not hold its
    // place for as long as it likes.
    const qint64 now = monotonicMs();
    for (auto it = m_reading.begin(); it != m_reading.end();) {
        if (it->deadline <= now) {
            if (it->admitted)
                refuseRecord(it.key(), it.value(), QStringLiteral("%1 of %2 bytes").arg(it->got).arg(it->record.size()));
            else
                refuseCaller(it.key(), it->caller, QString::fromLatin1(kPolkitLate));
            it = m_reading.erase(it);
        } else {
            ++it;
        }
    }
    if (acceptReady)
        acceptAll();
    return complete;
}

void SocketServer::acceptAll()
{
    // A round takes as many as may be read at once, then the loop reads and
    // answers what is waiting: callers who connect in a loop, faster than
    // they are turned away, would otherwise keep it accepting for as long
    // as they like. The listening socket stays readable for the next round.
    for (int round = 0; round < kMaxConnections; ++round) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;   // EAGAIN: none left; anything else: the next poll tries again
        Reading r;
        const Admission admitted = admission(fd, &r.caller);
        if (admitted == Admission::Refused) {
            // Told so, so the client can say what to do about it; nothing
            // of the connection is read, and it holds no place.
            answer(fd, false, servicerecords::REFUSED_CALLER);
            continue;
        }
        int sameCaller = 0;
        int asking = 0;
        for (const Reading &other : qAsConst(m_reading)) {
            sameCaller += other.caller.uid == r.caller.uid;
            asking += !other.admitted;
        }
        if (m_reading.size() >= kMaxConnections || sameCaller >= kMaxConnectionsPerCaller
            || (admitted == Admission::AskPolkit && asking >= kMaxAskingPolkit)) {
            logTurnedAway(r.caller.uid, QStringLiteral("busy: uid %1 pid %2 turned away (%3 connections open, %4 of them this uid's, %5 waiting for polkit)")
                        .arg(r.caller.uid).arg(r.caller.pid).arg(m_reading.size()).arg(sameCaller).arg(asking));
            answer(fd, false, servicerecords::REFUSED_BUSY);
            continue;
        }
        r.record = QByteArray(int(servicerecords::kRequestSize), '\0');
        r.deadline = monotonicMs() + kRecordDeadlineMs;
        r.serial = ++m_serial;
        // Waiting for polkit counts against the limits above, and gets the
        // same deadline; its record stays unread until polkit said yes.
        r.admitted = admitted == Admission::Served;
        if (!r.admitted)
            m_polkitWorker->ask(r.serial, r.caller.pid, r.caller.uid, r.deadline);
        m_reading.insert(fd, r);
    }
}

void SocketServer::takePolkitAnswers(QVector<IncomingRequest> *complete)
{
    for (const PolkitWorker::Answer &a : m_polkitWorker->takeAnswers()) {
        auto it = m_reading.begin();
        while (it != m_reading.end() && it->serial != a.connection)
            ++it;
        if (it == m_reading.end())
            continue;   // its deadline came first
        if (a.verdict != PolkitVerdict::Allowed) {
            refuseCaller(it.key(), it->caller, a.verdict == PolkitVerdict::Late ? QString::fromLatin1(kPolkitLate)
                                                                                : QStringLiteral("and polkit did not allow it"));
            m_reading.erase(it);
            continue;
        }
        it->admitted = true;
        if (readSome(it.key(), &it.value(), complete))
            m_reading.erase(it);
    }
}

void SocketServer::refuseCaller(int fd, const Caller &caller, const QString &why)
{
    logTurnedAway(caller.uid, QStringLiteral("refused caller uid %1 pid %2: not root and not in group %3, %4")
                .arg(caller.uid).arg(caller.pid).arg(m_groupName, why));
    answer(fd, false, servicerecords::REFUSED_CALLER);
}

void SocketServer::logTurnedAway(uid_t uid, const QString &line) const
{
    m_turnedAway.log(uid, line);
}

int SocketServer::flushTurnedAway()
{
    return int(m_turnedAway.flush(monotonicMs()));
}

SocketServer::Admission SocketServer::admission(int fd, Caller *caller) const
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0) {
        logLine(QStringLiteral("refused: peer credentials unavailable"));
        return Admission::Refused;
    }
    caller->uid = cred.uid;
    caller->gid = cred.gid;
    caller->pid = cred.pid;
    // Before the group: such a process holds it when its user does. Its
    // lines count against that user, so its range cannot flood the log.
    uid_t owner = 0;
    if (cred.uid != 0 && m_subordinates.owner(cred.uid, &owner)) {
        logTurnedAway(owner, QStringLiteral("refused caller uid %1 pid %2: a subordinate uid of uid %3 (/etc/subuid), no user of the system")
                    .arg(cred.uid).arg(cred.pid).arg(owner));
        return Admission::Refused;
    }
    if (cred.uid == 0 || cred.gid == m_gid)
        return Admission::Served;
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
                return Admission::Served;
    }
    if (m_polkit)
        return Admission::AskPolkit;
    logTurnedAway(cred.uid, QStringLiteral("refused caller uid %1 pid %2: not root and not in group %3")
                .arg(cred.uid).arg(cred.pid).arg(m_groupName));
    return Admission::Refused;
}

bool SocketServer::readSome(int fd, Reading *r, QVector<IncomingRequest> *complete)
{
    for (;;) {
        if (r->got == r->record.size()) {
            char extra;
            if (::recv(fd, &extra, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
                refuseRecord(fd, *r, QStringLiteral("longer than %1 bytes").arg(r->record.size()));
                return true;
            }
            complete->append({fd, r->caller, r->record});
            return true;
        }
        const ssize_t n = ::recv(fd, r->record.data() + r->got, std::size_t(r->record.size() - r->got), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;   // more to come, or the deadline
        if (n == 0 && r->got == 0) {
            // Closed before the first byte: the program's access check,
            // which only reads the answer. Nothing was asked, so nothing
            // is logged.
            answer(fd, false, servicerecords::REFUSED_BAD_RECORD);
            return true;
        }
        if (n <= 0) {
            refuseRecord(fd, *r, QStringLiteral("%1 of %2 bytes").arg(r->got).arg(r->record.size()));
            return true;
        }
        r->got += int(n);
    }
}

void SocketServer::refuseRecord(int fd, const Reading &r, const QString &why)
{
    logTurnedAway(r.caller.uid, QStringLiteral("bad request from uid %1 pid %2: %3").arg(r.caller.uid).arg(r.caller.pid).arg(why));
    answer(fd, false, servicerecords::REFUSED_BAD_RECORD);
}

void SocketServer::answer(int fd, bool executed, int exitCode)
{
    unsigned char reply[servicerecords::kReplySize];
    servicerecords::writeReply(reply, executed, exitCode);
    // Five bytes always fit a fresh socket's buffer: this does not block.
    ::send(fd, reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

} // namespace helper
