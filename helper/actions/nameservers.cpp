#include "actions.h"
#include "../log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <arpa/inet.h>
#include <unistd.h>

namespace helper {
namespace {

const QString kResolvConf = QStringLiteral("/etc/resolv.conf");

QString resolvConfBackup()
{
    return stateDir() + QStringLiteral("/resolv.conf.backup");
}

QString linkBackup(const QString &ifname)
{
    return stateDir() + QStringLiteral("/resolved-") + ifname + QStringLiteral(".backup");
}

// "Link 2 (eth0): 192.168.1.1 192.168.1.2#dns.example" -> its words as
// resolvectl takes them back; "Link 2 (eth0): yes" -> "yes".
QStringList resolvectlValues(const QByteArray &out)
{
    const int colon = out.indexOf("):");
    if (colon < 0)
        return {};
    QStringList values;
    for (const QByteArray &w : out.mid(colon + 2).simplified().split(' '))
        if (!w.isEmpty())
            values << QString::fromLatin1(w);
    return values;
}

// The plain IPv4 addresses among resolvectl's servers ("1.2.3.4:853#name"
// counts as 1.2.3.4): what the client sees and sends back.
QStringList ipv4Part(const QStringList &servers)
{
    QStringList result;
    for (const QString &s : servers) {
        QString addr = s.section(QLatin1Char('#'), 0, 0);
        if (addr.count(QLatin1Char(':')) == 1)
            addr = addr.section(QLatin1Char(':'), 0, 0);
        in_addr a;
        if (::inet_pton(AF_INET, addr.toLatin1().constData(), &a) == 1)
            result << addr;
    }
    return result;
}

bool isNull(const QString &server)
{
    return server == QLatin1String("0.0.0.0");
}

// resolvectl <verb> -- <link> <values>: the link's name and the values
// come after the end of the options.
ToolResult runResolvectl(QStringList args)
{
    args.insert(1, QStringLiteral("--"));
    return runTool(QStringLiteral("resolvectl"), args);
}

bool resolvectl(const QStringList &args, int *exitCode)
{
    const ToolResult r = runResolvectl(args);
    if (!r.ran)
        return false;
    if (r.exitCode != 0)
        logLine(QStringLiteral("resolvectl %1: %2").arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(r.err.trimmed())));
    *exitCode = r.exitCode;
    return true;
}

// systemd-resolved keeps servers per link. It refuses null addresses, so the
// blocking list "0.0.0.0,..." becomes an empty list on a link that is no
// longer a route for lookups.
bool setResolvedLink(const QString &ifname, const QStringList &servers, int *exitCode)
{
    const QString backup = linkBackup(ifname);
    QFile file(backup);
    QStringList original;
    QString originalRoute;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QList<QByteArray> lines = file.readAll().split('\n');
        original = QString::fromLatin1(lines.value(0)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        originalRoute = QString::fromLatin1(lines.value(1)).trimmed();
        file.close();
    } else {
        const ToolResult dns = runResolvectl({QStringLiteral("dns"), ifname});
        const ToolResult route = runResolvectl({QStringLiteral("default-route"), ifname});
        if (!dns.ran || !route.ran)
            return false;
        if (dns.exitCode != 0) {
            *exitCode = dns.exitCode;   // no such link
            return true;
        }
        original = resolvectlValues(dns.out);
        originalRoute = resolvectlValues(route.out).value(0);
        if (ipv4Part(original) == servers)
            return resolvectl({QStringLiteral("dns"), ifname}, exitCode);
        QString error;
        ensureStateDir();
        const QByteArray record = original.join(QLatin1Char(' ')).toLatin1() + '\n' + originalRoute.toLatin1() + '\n';
        if (!writeFileAtomically(backup, record, &error)) {
            logLine(error);
            return false;
        }
    }

    bool ok;
    if (!servers.isEmpty() && std::all_of(servers.begin(), servers.end(), isNull)) {
        ok = resolvectl({QStringLiteral("dns"), ifname, QString()}, exitCode);
        if (ok && *exitCode == 0)
            ok = resolvectl({QStringLiteral("default-route"), ifname, QStringLiteral("no")}, exitCode);
        return ok;
    }
    // The link's whole list comes back: IPv6 servers and server names too.
    if (servers == ipv4Part(original)) {
        QStringList args{QStringLiteral("dns"), ifname};
        args += original.isEmpty() ? QStringList{QString()} : original;
        ok = resolvectl(args, exitCode);
        if (ok && *exitCode == 0 && !originalRoute.isEmpty())
            ok = resolvectl({QStringLiteral("default-route"), ifname, originalRoute}, exitCode);
        if (ok && *exitCode == 0)
            ::unlink(QFile::encodeName(backup).constData());
        return ok;
    }
    if (servers.isEmpty())
        return resolvectl({QStringLiteral("revert"), ifname}, exitCode);
    return resolvectl(QStringList{QStringLiteral("dns"), ifname} + servers, exitCode);
}

// A tunnel's link (a tun or tap device) takes its settings with it when it
// goes, so nothing needs a backup; while it is there it answers every
// lookup ("~."), ahead of the physical links.
bool isTunnelLink(const QString &ifname)
{
    return QFileInfo::exists(QStringLiteral("/sys/class/net/") + ifname + QStringLiteral("/tun_flags"));
}

bool setResolvedTunnelLink(const QString &ifname, const QStringList &servers, int *exitCode)
{
    if (servers.isEmpty())
        return resolvectl({QStringLiteral("revert"), ifname}, exitCode);
    bool ok = resolvectl(QStringList{QStringLiteral("dns"), ifname} + servers, exitCode);
    if (ok && *exitCode == 0)
        ok = resolvectl({QStringLiteral("domain"), ifname, QStringLiteral("~.")}, exitCode);
    if (ok && *exitCode == 0)
        ok = resolvectl({QStringLiteral("default-route"), ifname, QStringLiteral("yes")}, exitCode);
    return ok;
}

} // namespace

DnsBackend dnsBackend()
{
    const QByteArray forced = qgetenv("VORLENVPN_DNS_BACKEND");
    if (forced == "resolvconf")
        return DnsBackend::ResolvConf;
    if (forced == "resolved")
        return DnsBackend::Resolved;
    return QFileInfo::exists(QStringLiteral("/run/systemd/resolve/io.systemd.Resolve")) ? DnsBackend::Resolved
                                                                                        : DnsBackend::ResolvConf;
}

bool setLinkNameServers(const QString &ifname, const QStringList &servers, int *exitCode)
{
    if (dnsBackend() == DnsBackend::Resolved)
        return isTunnelLink(ifname) ? setResolvedTunnelLink(ifname, servers, exitCode)
                                    : setResolvedLink(ifname, servers, exitCode);
    // One file for all links, so the link's name does not matter here: a
    // link unplugged while protected must still get the servers back.
    ensureStateDir();
    ResolvConf conf(kResolvConf, resolvConfBackup());
    QString error;
    if (!conf.setNameServers(servers, &error)) {
        logLine(error);
        *exitCode = 1;
        return true;
    }
    *exitCode = 0;
    return true;
}

void recoverNameServers()
{
    QString error;
    ResolvConf conf(kResolvConf, resolvConfBackup());
    if (!conf.restoreBackup(&error))
        logLine(error);
    const QStringList backups = QDir(stateDir()).entryList({QStringLiteral("resolved-*.backup")}, QDir::Files);
    for (const QString &name : backups) {
        const QString ifname = name.mid(9, name.size() - 9 - 7);
        QFile f(stateDir() + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QStringList original = QString::fromLatin1(f.readAll().split('\n').value(0))
                                         .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        f.close();
        int exitCode = 0;
        setResolvedLink(ifname, ipv4Part(original), &exitCode);
        logLine(QStringLiteral("DNS of %1 restored from a backup left by an earlier run: exit code %2").arg(ifname).arg(exitCode));
    }
}

} // namespace helper
