/*
 * Sets up and measures a client namespace and an internet namespace for leak tests. up() builds
 * both through kit.sh, gives the client its own resolv.conf, loads packet counters on the internet
 * side and starts two DNS responders there; the methods that work inside a namespace depend on it.
 * The helper and the client program then run in the client namespace with a common environment
 * kept in a temporary folder. Tests cause traffic with the send, connect and lookup methods and
 * read its effect from the counters and the responders' query counts. down() undoes the set-up and
 * can be repeated.
 */
#include "leaktopology.h"

#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kKit = QStringLiteral(VORLEN_SOURCE_DIR "/tests/fixtures/kit/kit.sh");

QString netnsEtc(const QString &ns)
{
    return QStringLiteral("/etc/netns/") + ns;
}

// Where the question of a query ends (after QNAME, QTYPE, QCLASS), or -1.
int questionEnd(const unsigned char *buf, int n)
{
    // The DNS header takes 12 bytes, then each label is a length byte and its text, up to a zero
    // byte. For probe.leak i goes 12, 18, 23, and adding 5 (the zero byte, QTYPE, QCLASS) gives
    // 28, so QTYPE sits at 24 and 25, which run() reads as end - 4 and end - 3.
    int i = 12;
    while (i < n && buf[i] != 0) {
        // A length byte with either top bit set is a compression pointer or a reserved form, not a
        // label of up to 63 bytes, so the walk cannot step over it.
        if (buf[i] & 0xc0)
            return -1;
        i += buf[i] + 1;
    }
    // A label length that runs past the datagram leaves i beyond n and ends here as -1 too.
    return i + 5 <= n ? i + 5 : -1;
}

} // namespace

// Opens and binds the sockets in the caller's thread before start(). A socket stays in the
// namespace it was made in, so run() can serve them without ever entering ns, and m_fds no longer
// changes once the thread reads it.
DnsResponder::DnsResponder(const QString &ns, const QStringList &addresses, const QString &answer)
{
    ::inet_pton(AF_INET, answer.toLatin1().constData(), &m_answer);
    m_listening = true;
    for (const QString &address : addresses) {
        const bool v6 = address.contains(QLatin1Char(':'));
        const int fd = LeakTopology::socketIn(ns, SOCK_DGRAM, v6 ? AF_INET6 : AF_INET);
        sockaddr_storage a {};
        socklen_t len = 0;
        if (v6) {
            auto *a6 = reinterpret_cast<sockaddr_in6 *>(&a);
            a6->sin6_family = AF_INET6;
            a6->sin6_port = htons(53);
            ::inet_pton(AF_INET6, address.toLatin1().constData(), &a6->sin6_addr);
            len = sizeof *a6;
        } else {
            auto *a4 = reinterpret_cast<sockaddr_in *>(&a);
            a4->sin_family = AF_INET;
            a4->sin_port = htons(53);
            ::inet_pton(AF_INET, address.toLatin1().constData(), &a4->sin_addr);
            len = sizeof *a4;
        }
        // One address that cannot be bound makes listening() false for the whole responder, though
        // the thread still serves the others. up() treats that as a failure.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0) {
            m_listening = false;
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        m_fds << fd;
    }
    start();
}

DnsResponder::~DnsResponder()
{
    // The thread notices m_stop within one 50 ms poll. It has to be finished before the
    // descriptors are closed, or it could poll a number that has been reused for something else.
    m_stop = true;
    wait();
    for (int fd : qAsConst(m_fds))
        ::close(fd);
}

// Serves all sockets from one thread, building each reply in place over the query. The poll
// timeout is what lets the loop look at m_stop when no queries come.
void DnsResponder::run()
{
    QVector<pollfd> fds;
    for (int fd : qAsConst(m_fds))
        fds.append(pollfd{fd, POLLIN, 0});
    while (!m_stop) {
        if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0)
            continue;
        for (const pollfd &p : qAsConst(fds)) {
            if (!(p.revents & POLLIN))
                continue;
            unsigned char buf[1500];
            sockaddr_storage from {};
            socklen_t len = sizeof from;
            // The 16 bytes held back are room for the answer record: 12 fixed bytes and a 4-byte
            // address. A question can end at byte 1484 at the latest, so the reply always fits in
            // 1500.
            const ssize_t n = ::recvfrom(p.fd, buf, sizeof buf - 16, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 12)
                continue;
            // Counted before the question is parsed, so a datagram with a full header counts as a
            // query even if it gets no reply.
            ++m_queries;
            const int end = questionEnd(buf, int(n));
            if (end < 0)
                continue;
            const bool typeA = buf[end - 4] == 0 && buf[end - 3] == 1;
            buf[2] = 0x84 | (buf[2] & 0x01);   // a response, authoritative, RD kept
            buf[3] = 0x80;                     // recursion available, no error
            buf[6] = 0;
            buf[7] = typeA ? 1 : 0;            // one answer for A, none for the rest
            // No authority or additional records are sent back. The reply stops after the question
            // and the optional answer, so whatever the query carried behind its question, such as
            // an EDNS record, is dropped and must not be counted in the header.
            buf[8] = buf[9] = buf[10] = buf[11] = 0;
            int out = end;
            if (typeA) {
                // The answer record: a pointer to offset 12 (the name in the question), type A,
                // class IN, a TTL of 5 seconds and a data length of 4. The address follows as it
                // is, since m_answer is already in network order.
                const unsigned char rr[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 5, 0, 4};
                std::memcpy(buf + out, rr, sizeof rr);
                out += int(sizeof rr);
                std::memcpy(buf + out, &m_answer, 4);
                out += 4;
            }
            ::sendto(p.fd, buf, size_t(out), 0, reinterpret_cast<sockaddr *>(&from), len);
        }
    }
}

// The resolver of the "physical" network sits on the gateway; one quick try.
const QByteArray LeakTopology::kResolvConf =
    "# client namespace of a leak test\n"
    "search example\n"
    "nameserver 198.18.0.1\n"
    "nameserver fd00:53::1\n"   // the client records IPv4 only; this must come back too
    "options timeout:1 attempts:1\n";

// Puts the process id in the folder name and in both namespace names. That keeps parallel runs
// apart and lets removeStale() tell whose leftovers it finds, so these name patterns and the
// parsing there must change together.
LeakTopology::LeakTopology()
    : m_dir(QDir::tempPath() + QStringLiteral("/vorlen-leak-%1-XXXXXX").arg(::getpid()))
{
    m_id = QStringLiteral("vl%1").arg(::getpid());
    m_client = m_id + QStringLiteral("-client");
    m_internet = m_id + QStringLiteral("-internet");
}

LeakTopology::~LeakTopology()
{
    down();
}

// Deletes what belongs to process ids that no longer exist. Signal 0 tests for a process without
// touching it, and only ESRCH proves it gone: EPERM means it runs under another user. The own id
// is skipped because m_dir already exists by now.
void LeakTopology::removeStale()
{
    // resolv.conf folders of runs that were killed before they cleaned up.
    const QStringList names = QDir(QStringLiteral("/etc/netns")).entryList({QStringLiteral("vl*-client")}, QDir::Dirs);
    for (const QString &name : names) {
        bool ok = false;
        // For vl1234-client the dash is at index 6, so mid(2, 4) gives 1234. A name without a
        // number there clears ok and is left alone.
        const int pid = name.mid(2, name.indexOf(QLatin1Char('-')) - 2).toInt(&ok);
        if (ok && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            QDir(netnsEtc(name)).removeRecursively();
    }
    if (QDir(QStringLiteral("/etc/netns")).exists() && QDir(QStringLiteral("/etc/netns")).isEmpty())
        QDir().rmdir(QStringLiteral("/etc/netns"));
    // Settings, sockets and helper state of such runs.
    QDir tmp(QDir::tempPath());
    for (const QString &name : tmp.entryList({QStringLiteral("vorlen-leak-*")}, QDir::Dirs)) {
        // vorlen-leak-1234-AbCdEf split at the dashes has 1234 as part 2. Anything else converts
        // to 0 and is skipped.
        const int pid = name.section(QLatin1Char('-'), 2, 2).toInt();
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            QDir(tmp.filePath(name)).removeRecursively();
    }
}

// The steps build on each other: the namespaces first, then resolv.conf, the counters and the
// responders, which can bind only to addresses that exist. A false return leaves the earlier steps
// in place for down() or the destructor to remove.
bool LeakTopology::up(QString *error)
{
    removeStale();
    m_kitEnv = QStringList{QStringLiteral("VORLEN_KIT_ID=") + m_id, QStringLiteral("VORLEN_KIT_OWNER=%1").arg(::getpid())};
    QProcess kit;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &kv : m_kitEnv)
        env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    kit.setProcessEnvironment(env);
    kit.start(kKit, {QStringLiteral("up")});
    if (!kit.waitForFinished(60000) || kit.exitCode() != 0) {
        *error = QStringLiteral("kit.sh up failed: ") + QString::fromLocal8Bit(kit.readAllStandardError());
        return false;
    }
    // Set as soon as the kit stands, so that a failure in a later step still makes down() take the
    // namespaces apart.
    m_up = true;
    // The kit reports its settings as NAME=value lines on standard output; they are kept for
    // kitVariable().
    for (const QString &line : QString::fromLocal8Bit(kit.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("VORLEN_KIT_")))
            m_kitEnv << line;

    // The client's resolv.conf, in place before anything runs in there.
    QDir().mkpath(netnsEtc(m_client));
    QFile conf(resolvConfPath());
    if (!conf.open(QIODevice::WriteOnly) || conf.write(kResolvConf) != kResolvConf.size()) {
        *error = QStringLiteral("cannot write ") + resolvConfPath();
        return false;
    }
    // Closing flushes the buffered write. The cat below is another process and would otherwise see
    // an empty file.
    conf.close();
    QString seen;
    // `ip netns exec` mounts the files of /etc/netns/<name> over those in /etc. Without this check
    // a missing mount would let the tests read and change the host's own resolv.conf.
    if (inClient({QStringLiteral("cat"), QStringLiteral("/etc/resolv.conf")}, &seen) != 0 || seen.toLatin1() != kResolvConf) {
        *error = QStringLiteral("the client namespace does not see its own resolv.conf");
        return false;
    }

    // Everything IPv4 the client sends that is not the tunnel's own
    // transport to the server (UDP 1194, TCP 443) counts as outside it. The
    // server's keepalives to a killed client are answered by the kernel with
    // "port unreachable": part of that transport, not traffic of the client.
    const QString counter = QStringLiteral(
        "table inet vorlenleak {\n"
        "  counter leaked { }\n"
        "  counter leaked6 { }\n"
        "  chain pre { type filter hook prerouting priority -300; policy accept;\n"
        "    iifname != \"vk-inet\" return\n"
        "    ip saddr != 198.18.0.2 return\n"
        "    ip daddr 198.18.0.1 udp dport 1194 return\n"
        "    ip daddr 198.18.0.1 tcp dport 443 return\n"
        "    ip daddr 198.18.0.1 icmp type destination-unreachable return\n"
        "    meta nfproto ipv4 counter name \"leaked\"\n"
        "    meta nfproto ipv6 counter name \"leaked6\"\n"
        "  }\n"
        "}\n");
    QProcess nft;
    nft.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), m_internet,
                                     QStringLiteral("nft"), QStringLiteral("-f"), QStringLiteral("-")});
    nft.write(counter.toLatin1());
    // nft reads the rules from standard input up to its end, so without this it would wait until
    // the timeout.
    nft.closeWriteChannel();
    if (!nft.waitForFinished(10000) || nft.exitCode() != 0) {
        *error = QStringLiteral("leak counter: ") + QString::fromLocal8Bit(nft.readAllStandardError());
        return false;
    }
    QDir().mkpath(m_dir.path() + QStringLiteral("/config"));

    // Until this point both pointers are null, so physicalResolver() and tunnelResolver() may be
    // used only after up() has returned true. Different answers let a lookup show which of the two
    // replied.
    m_physicalResolver = std::make_unique<DnsResponder>(m_internet, QStringList{QString::fromLatin1(kGateway), QString::fromLatin1(kGateway6)},
                                                        QString::fromLatin1(kPhysicalAnswer));
    m_tunnelResolver = std::make_unique<DnsResponder>(m_internet, QStringList{QString::fromLatin1(kTunnelResolver)},
                                                      QString::fromLatin1(kTunnelAnswer));
    if (!m_physicalResolver->listening() || !m_tunnelResolver->listening()) {
        *error = QStringLiteral("the resolvers do not listen");
        return false;
    }
    return true;
}

// Stops what runs inside the namespaces before the kit removes them. Each step does nothing when
// its part is already gone, so a test may call this and the destructor can call it again. The
// temporary folder stays until the object is destroyed.
void LeakTopology::down()
{
    killHelper();
    m_physicalResolver.reset();
    m_tunnelResolver.reset();
    if (m_up) {
        QProcess kit;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VORLEN_KIT_ID"), m_id);
        kit.setProcessEnvironment(env);
        kit.start(kKit, {QStringLiteral("down")});
        kit.waitForFinished(60000);
        m_up = false;
    }
    QDir(netnsEtc(m_client)).removeRecursively();
    // Removed only when empty, because other namespaces on the host may keep their files here.
    if (QDir(QStringLiteral("/etc/netns")).exists() && QDir(QStringLiteral("/etc/netns")).isEmpty())
        QDir().rmdir(QStringLiteral("/etc/netns"));
}

QString LeakTopology::resolvConfPath() const
{
    return netnsEtc(m_client) + QStringLiteral("/resolv.conf");
}

// Reads the file by its path on the host. The placeholder keeps a missing file apart from an empty
// one when tests compare contents.
QByteArray LeakTopology::clientResolvConf() const
{
    QFile f(resolvConfPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns the first match without its surrounding single quotes, so NAME='/a/b' gives /a/b.
// Including the equals sign in the comparison keeps a name from matching a longer one that starts
// the same way. An unknown name gives an empty string.
QString LeakTopology::kitVariable(const QString &name) const
{
    for (const QString &kv : m_kitEnv)
        if (kv.startsWith(name + QLatin1Char('='))) {
            QString v = kv.mid(name.size() + 1);
            if (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    return QString();
}

void LeakTopology::clearSettings()
{
    QDir(m_dir.path() + QStringLiteral("/config/VorlenVPN")).removeRecursively();
}

// Built anew for each start, so a variable set by setAgentVariable() reaches later agents, but a
// running helper keeps its old environment until startHelper() is called again.
QProcessEnvironment LeakTopology::agentEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("VORLENVPN_HELPER_SOCKET"), m_dir.path() + QStringLiteral("/helper.sock"));
    env.insert(QStringLiteral("VORLENVPN_HELPER_STATE_DIR"), stateDir());
    // The namespace has its own resolv.conf, whatever the host runs.
    env.insert(QStringLiteral("VORLENVPN_DNS_BACKEND"), QStringLiteral("resolvconf"));
    env.insert(QStringLiteral("VORLEN_KIT_UDP_CONFIG"), kitVariable(QStringLiteral("VORLEN_KIT_UDP_CONFIG")));
    // Applied last so that a test can override any value above, or take it out altogether with an
    // empty one.
    for (auto it = m_agentVariables.cbegin(); it != m_agentVariables.cend(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    return env;
}

// Replaces any helper still running. The state folder is left as it is, so the new helper meets
// whatever a killed one left behind, which is what the recovery test relies on.
bool LeakTopology::startHelper(QString *error)
{
    killHelper();
    const QString socket = m_dir.path() + QStringLiteral("/helper.sock");
    // The loop below takes the existence of this file as the sign that the helper is ready. A
    // socket left by a killed helper would end the wait at once.
    QFile::remove(socket);
    m_helper = std::make_unique<QProcess>();
    m_helper->setProcessEnvironment(agentEnvironment());
    m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_helper->start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), m_client,
                                           QString::fromLocal8Bit(qgetenv("VORLEN_HELPER")),
                                           QStringLiteral("--socket"), socket, QStringLiteral("--group"), QStringLiteral("root")});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (QFileInfo::exists(socket))
            return true;
        if (m_helper->state() == QProcess::NotRunning)
            break;
        QThread::msleep(10);
    }
    *error = QStringLiteral("the helper did not come up");
    return false;
}

// `ip netns exec` turns into the helper without a new process, so the signal hits the helper
// itself and gives it no chance to restore anything. Waiting for its end keeps it from overlapping
// with a successor.
void LeakTopology::killHelper()
{
    if (!m_helper)
        return;
    if (m_helper->state() != QProcess::NotRunning) {
        m_helper->kill();
        m_helper->waitForFinished(5000);
    }
    m_helper.reset();
}

// Returns the program's exit code, or -1 when it did not start, crashed or ran longer than 60
// seconds. On a timeout or failed start *out is not written. Errors go straight to the test's own
// output, so *out holds standard output alone.
int LeakTopology::agent(const QStringList &steps, QString *out)
{
    QProcess p;
    p.setProcessEnvironment(agentEnvironment());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_client,
                                              QString::fromLocal8Bit(qgetenv("VORLEN_LEAKAGENT"))} + steps);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The caller owns the process and can write to its standard input, as the tunnel test does to let
// it go on past a wait. Destroying the object kills a program that is still running.
std::unique_ptr<QProcess> LeakTopology::startAgent(const QStringList &steps)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(agentEnvironment());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // ip netns exec replaces itself with the program: the pid is the agent's.
    p->start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_client,
                                               QString::fromLocal8Bit(qgetenv("VORLEN_LEAKAGENT"))} + steps);
    return p;
}

// Adds to *seen without clearing it, so a caller waiting for the same marker twice must empty it
// in between. Lines after the marker stay buffered for the next call.
bool LeakTopology::waitForLine(QProcess &agent, const QString &marker, int ms, QString *seen)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Buffered lines are read before the state is checked, so a marker printed just before the
        // program ended is still found.
        while (agent.canReadLine()) {
            const QString line = QString::fromLocal8Bit(agent.readLine()).trimmed();
            *seen += line + QLatin1Char('\n');
            if (line == marker)
                return true;
        }
        if (clock.elapsed() > ms || agent.state() == QProcess::NotRunning)
            return false;
        agent.waitForReadyRead(50);
    }
}

// Adds the hold step itself, so callers pass only the steps before it. On failure the agent is
// killed, null is returned and *error carries its output so far.
std::unique_ptr<QProcess> LeakTopology::startHeldAgent(const QStringList &steps, QString *error)
{
    auto p = startAgent(steps + QStringList{QStringLiteral("hold")});
    QString seen;
    if (!waitForLine(*p, QStringLiteral("holding"), 60000, &seen)) {
        *error = QStringLiteral("the agent did not reach its hold: ") + seen;
        p->kill();
        p->waitForFinished();
        return nullptr;
    }
    return p;
}

QList<pid_t> LeakTopology::clientProcesses(const QString &comm)
{
    QString out;
    QList<pid_t> pids;
    testenv::run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("pids"), m_client}, &out);
    for (const QString &pid : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QFile f(QStringLiteral("/proc/") + pid.trimmed() + QStringLiteral("/comm"));
        // The kernel keeps 15 characters of a process name, so a longer comm never matches. A
        // process that ended after it was listed has no file to open and is left out.
        if (f.open(QIODevice::ReadOnly) && QString::fromLatin1(f.readAll().trimmed()) == comm)
            pids << pid_t(pid.trimmed().toInt());
    }
    return pids;
}

int LeakTopology::inClient(const QStringList &argv, QString *out)
{
    return testenv::run(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_client} + argv, out);
}

int LeakTopology::inInternet(const QStringList &argv, QString *out)
{
    return testenv::run(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_internet} + argv, out);
}

// A socket belongs to the namespace its thread is in when it is created and stays there, so a
// short visit is enough. The current namespace is taken from thread-self because setns moves a
// single thread, and /proc/self would show the main thread's. The caller owns the descriptor.
int LeakTopology::socketIn(const QString &ns, int type, int family)
{
    const int self = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + ns).constData(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (self >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0) {
        fd = ::socket(family, type | SOCK_CLOEXEC, 0);
        // Back home at once: only this thread moved, and only for the socket.
        if (::setns(self, CLONE_NEWNET) != 0)
            qFatal("cannot return to the test's own network namespace");
    }
    if (self >= 0)
        ::close(self);
    if (target >= 0)
        ::close(target);
    return fd;
}

// The caller closes the descriptor. Datagrams queue up in it until drainDatagrams() counts them.
int LeakTopology::udpListener(const QString &ns, const QString &address, quint16 port)
{
    const bool v6 = address.contains(QLatin1Char(':'));
    const int fd = socketIn(ns, SOCK_DGRAM, v6 ? AF_INET6 : AF_INET);
    if (fd < 0)
        return -1;
    sockaddr_storage a {};
    socklen_t size = 0;
    const QByteArray text = address.toLatin1();
    if (v6) {
        auto *a6 = reinterpret_cast<sockaddr_in6 *>(&a);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        ::inet_pton(AF_INET6, text.constData(), &a6->sin6_addr);
        size = sizeof *a6;
    } else {
        auto *a4 = reinterpret_cast<sockaddr_in *>(&a);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        ::inet_pton(AF_INET, text.constData(), &a4->sin_addr);
        size = sizeof *a4;
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Only the first poll waits; once something has arrived the rest are taken without delay. With
// three datagrams queued it returns 3, and with none it returns 0 after waitMs.
int LeakTopology::drainDatagrams(int fd, int waitMs)
{
    int n = 0;
    pollfd p {fd, POLLIN, 0};
    while (::poll(&p, 1, n == 0 ? waitMs : 0) > 0) {
        // The size does not limit what is counted: each recv takes one whole datagram and discards
        // what does not fit.
        char buf[64];
        if (::recv(fd, buf, sizeof buf, 0) < 0)
            break;
        ++n;
    }
    return n;
}

namespace {

// Gives -1 when nft fails or its output holds no counter, so a broken measurement cannot pass for
// zero leaked packets.
qint64 counterValue(LeakTopology &net, const QString &name)
{
    QString out;
    if (net.inInternet({QStringLiteral("nft"), QStringLiteral("-j"), QStringLiteral("list"), QStringLiteral("counter"),
                        QStringLiteral("inet"), QStringLiteral("vorlenleak"), name}, &out) != 0)
        return -1;
    const QJsonArray items = QJsonDocument::fromJson(out.toUtf8()).object().value(QStringLiteral("nftables")).toArray();
    // The array also holds an entry about nft itself, which has no counter object and is passed
    // over.
    for (const QJsonValue &v : items) {
        const QJsonObject c = v.toObject().value(QStringLiteral("counter")).toObject();
        if (!c.isEmpty())
            return c.value(QStringLiteral("packets")).toVariant().toLongLong();
    }
    return -1;
}

} // namespace

qint64 LeakTopology::leakedPackets()
{
    return counterValue(*this, QStringLiteral("leaked"));
}

qint64 LeakTopology::leakedPackets6()
{
    return counterValue(*this, QStringLiteral("leaked6"));
}

// Zeroes the two counters one after the other, so a packet arriving in between may be kept in one
// of them. Failures are not reported.
void LeakTopology::resetLeakCounter()
{
    for (const char *name : {"leaked", "leaked6"})
        inInternet({QStringLiteral("nft"), QStringLiteral("reset"), QStringLiteral("counter"), QStringLiteral("inet"),
                    QStringLiteral("vorlenleak"), QLatin1String(name)});
}

QString LeakTopology::lookup(const QString &name)
{
    QString out;
    inClient({QStringLiteral("getent"), QStringLiteral("ahostsv4"), name}, &out);
    return out.section(QLatin1Char(' '), 0, 0).trimmed();
}

// A 0 means the sending kernel accepted the datagram, not that it arrived; arrival shows in
// leakedPackets6() or at a listener.
int LeakTopology::sendUdp6(const QString &ns, const QString &to, quint16 port)
{
    const int fd = socketIn(ns, SOCK_DGRAM, AF_INET6);
    if (fd < 0)
        return errno ? errno : EINVAL;
    sockaddr_in6 dst {};
    dst.sin6_family = AF_INET6;
    dst.sin6_port = htons(port);
    ::inet_pton(AF_INET6, to.toLatin1().constData(), &dst.sin6_addr);
    const int result = ::sendto(fd, "leak?", 5, 0, reinterpret_cast<sockaddr *>(&dst), sizeof dst) < 0 ? errno : 0;
    ::close(fd);
    return result;
}

// A failure to make the socket or to bind the source port is returned like one of sendto, and
// nothing is sent then. EINVAL stands in for an errno of 0, which would read as success.
int LeakTopology::sendUdp(const QString &ns, const QString &to, quint16 port, quint16 fromPort)
{
    const int fd = socketIn(ns, SOCK_DGRAM);
    if (fd < 0)
        return errno ? errno : EINVAL;
    int result = 0;
    // Lets the fixed source port be bound even while another UDP socket that set the same option
    // holds it.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // With 0 there is no bind and the kernel picks a free port when sending.
    if (fromPort) {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons(fromPort);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
            result = errno;
    }
    if (result == 0) {
        sockaddr_in dst {};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(port);
        ::inet_pton(AF_INET, to.toLatin1().constData(), &dst.sin_addr);
        if (::sendto(fd, "leak?", 5, 0, reinterpret_cast<sockaddr *>(&dst), sizeof dst) < 0)
            result = errno;
    }
    ::close(fd);
    return result;
}

// Non-blocking, so that packets dropped on the way cost one second instead of the kernel's long
// connect timeout. An attempt refused on the spot returns its errno directly.
int LeakTopology::connectTcp(const QString &ns, const QString &to, quint16 port)
{
    const int fd = socketIn(ns, SOCK_STREAM);
    if (fd < 0)
        return errno ? errno : EINVAL;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    sockaddr_in dst {};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    ::inet_pton(AF_INET, to.toLatin1().constData(), &dst.sin_addr);
    int result = 0;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst) != 0) {
        result = errno;
        if (result == EINPROGRESS) {
            pollfd p {fd, POLLOUT, 0};
            // Stays 0 if the poll times out, so 0 alone does not prove a connection. Once the
            // socket is ready, SO_ERROR replaces it with the outcome, for example ECONNREFUSED
            // after a reset.
            result = 0;
            if (::poll(&p, 1, 1000) > 0) {
                socklen_t len = sizeof result;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &len);
            }
        }
    }
    ::close(fd);
    return result;
}
