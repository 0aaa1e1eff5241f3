#pragma once
// How the helper carries out the command lines of its grammar on Linux:
// routes with ip(8), name servers through systemd-resolved or a backed-up
// /etc/resolv.conf, firewall rules in the helper's own nftables table.
// Every tool runs from a fixed path with an argv of validated fields, never
// through a shell. Results are the exit codes the Windows tools would give:
// 0 on success, non-zero otherwise.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace helper {

struct ParsedCommand;

struct ToolResult
{
    bool ran = false;        // started and ended by itself (not killed after a timeout)
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs /usr/sbin, /usr/bin, /sbin or /bin's `tool` with args and a fixed
// environment; waits for that one child only (the daemon reaps OpenVPN).
ToolResult runTool(const QString &tool, const QStringList &args, const QByteArray &input = QByteArray(),
                   int timeoutMs = 20000);

// Where state that must outlive a crash is kept (backups, firewall rules):
// $VORLENVPN_HELPER_STATE_DIR, else /var/lib/vorlenvpn. Created 0700.
QString stateDir();
// stateDir(), created (0700) when missing.
QString ensureStateDir();

// route DELETE 0.0.0.0 / route ADD 0.0.0.0 mask 0.0.0.0 <gateway>. A route
// is added only through a gateway on a directly connected link that is not
// loopback, or on the link whose own address <gateway> is; any other
// address gets exit code 2 and changes nothing.
bool deleteDefaultRoutes(int *exitCode);
bool addDefaultRoute(const QString &gateway, int *exitCode);

// REG ADD ...\Interfaces\<ifname> /v NameServer ... /d "<list>"
enum class DnsBackend { Resolved, ResolvConf };
// $VORLENVPN_DNS_BACKEND ("resolved" or "resolvconf"), else systemd-resolved
// when it runs, else resolv.conf.
DnsBackend dnsBackend();
// With systemd-resolved a tunnel's link (tun/tap) also becomes the route
// for every lookup ("~."), and needs no backup.
bool setLinkNameServers(const QString &ifname, const QStringList &servers, int *exitCode);
// Puts back the resolv.conf and per-link backups an unfinished run left.
void recoverNameServers();

// The resolv.conf backend. The file is system-wide, so every link's list
// lands in it. Before the first change the original file is copied to the
// backup; a list equal to the backup's servers, or an empty list (a link's
// automatic DNS), puts the original back byte for byte and drops the backup.
class ResolvConf
{
public:
    ResolvConf(const QString &path, const QString &backupPath);
    bool setNameServers(const QStringList &servers, QString *error);
    // A backup left by a run that did not finish: put it back.
    bool restoreBackup(QString *error);
    bool hasBackup() const;

    static QStringList ipv4NameServers(const QByteArray &text);
    // text with its nameserver lines replaced by those of servers, in place
    // of the first one (or at the end); every other line kept.
    static QByteArray withNameServers(const QByteArray &text, const QStringList &servers);

private:
    QString m_path;
    QString m_backup;
};

// Writes data to path through a temporary file and a rename, so readers see
// the old or the new file, never a part. A path that cannot be replaced (a
// bind-mounted file) is rewritten in place. The mode of an existing file is kept.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error);

// netsh advfirewall firewall add|delete rule ... in table inet vorlenvpn;
// an add is refused (not run) once the table holds 16 rules.
bool addFirewallRule(const ParsedCommand &command, int *exitCode);
bool deleteFirewallRules(const ParsedCommand &command, int *exitCode);
// After a reboot the helper's table is gone while its rules should stand:
// loads the copy saved after the last change.
void recoverFirewallRules();
// Deletes the helper's table and its saved copy (the package's removal).
void dropFirewallRules();
// The nft statement of a rule: "udp sport { 3478, 19302 } drop comment \"No-WebRTC\"",
// or for all of IPv6 "meta nfproto ipv6 meta oiftype { ether, ppp } drop comment \"No-IPv6\"".
QString firewallRuleText(const ParsedCommand &command);

// Undoes or re-applies what a run that ended unexpectedly left: resolv.conf
// and per-link DNS backups are put back, the firewall rules (which last until
// they are deleted, as Windows Firewall rules do) are loaded again after a
// reboot. The daemon calls it once at start-up.
void recoverSystemState();

} // namespace helper
