/*
 * Feeds route, REG ADD and netsh lines to helper::parseCommandLine and compares the ParsedCommand
 * that comes back. A slot with a _data partner runs once per row of the table its partner fills,
 * and QtTest calls the partner first. Accepted rows check the parsed fields; refused rows need the
 * kind Invalid together with an error text. Many refused rows are an accepted line with one detail
 * altered, so widening an accepted form means going through the refused table as well.
 */
#include "commandgrammar.h"

#include <QtTest>

using helper::ParsedCommand;

// addColumn and QFETCH find a column's type through Qt's meta-type system, so these enums have to
// be declared before a table can carry them.
Q_DECLARE_METATYPE(ParsedCommand::Kind)
Q_DECLARE_METATYPE(ParsedCommand::Direction)
Q_DECLARE_METATYPE(ParsedCommand::PortSide)

class TestCommandGrammar : public QObject
{
    Q_OBJECT

private slots:
    void routes_data();
    void routes();
    void nameServers_data();
    void nameServers();
    void firewall_data();
    void firewall();
    void ipv6Rules_data();
    void ipv6Rules();
    void refused_data();
    void refused();
};

static const QString kKey =
    QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\");

static QString regLine(const QString &ifname, const QString &list)
{
    return QStringLiteral("REG ADD ") + kKey + ifname + QStringLiteral(" /v NameServer /t REG_SZ /d \"")
           + list + QStringLiteral("\" /f");
}

void TestCommandGrammar::routes_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<ParsedCommand::Kind>("kind");
    QTest::addColumn<QString>("gateway");
    QTest::newRow("delete") << "route DELETE 0.0.0.0" << ParsedCommand::RouteDeleteDefault << QString();
    QTest::newRow("add") << "route ADD 0.0.0.0 mask 0.0.0.0 192.168.1.1"
                         << ParsedCommand::RouteAddDefault << "192.168.1.1";
    // 0 and 255 are the ends of an octet's range and both have to pass; 256 is in the refused
    // table.
    QTest::newRow("add-edge-octets") << "route ADD 0.0.0.0 mask 0.0.0.0 10.0.255.0"
                                     << ParsedCommand::RouteAddDefault << "10.0.255.0";
    QTest::newRow("keywords-any-case") << "ROUTE add 0.0.0.0 MASK 0.0.0.0 172.16.0.1"
                                       << ParsedCommand::RouteAddDefault << "172.16.0.1";
}

void TestCommandGrammar::routes()
{
    QFETCH(QString, line);
    QFETCH(ParsedCommand::Kind, kind);
    QFETCH(QString, gateway);
    const ParsedCommand c = helper::parseCommandLine(line);
    QCOMPARE(c.kind, kind);
    QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
    QCOMPARE(c.gateway, gateway);
}

void TestCommandGrammar::nameServers_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("ifname");
    QTest::addColumn<QStringList>("servers");
    // The same address twice has to come back as two entries: the list is kept as given,
    // duplicates included.
    QTest::newRow("blocked") << regLine("eth0", "0.0.0.0,0.0.0.0") << "eth0"
                             << QStringList{"0.0.0.0", "0.0.0.0"};
    QTest::newRow("restore-two") << regLine("enp3s0", "192.168.1.1,192.168.1.2") << "enp3s0"
                                 << QStringList{"192.168.1.1", "192.168.1.2"};
    // An empty /d value is a valid command with no servers, while an empty entry between two
    // commas is refused (reg-empty-entry).
    QTest::newRow("restore-empty") << regLine("wlp2s0", "") << "wlp2s0" << QStringList();
    // Linux allows at most 15 characters, as its 16-byte name field includes the ending zero. The
    // 16-character name is in the refused table.
    QTest::newRow("name-15-chars") << regLine("abcdefghijklmno", "1.1.1.1") << "abcdefghijklmno"
                                   << QStringList{"1.1.1.1"};
}

void TestCommandGrammar::nameServers()
{
    QFETCH(QString, line);
    QFETCH(QString, ifname);
    QFETCH(QStringList, servers);
    const ParsedCommand c = helper::parseCommandLine(line);
    QCOMPARE(c.kind, ParsedCommand::SetNameServers);
    QCOMPARE(c.interfaceName, ifname);
    QCOMPARE(c.nameServers, servers);
}

// Builds a row for each mix of verb, direction and port side, 2 x 2 x 2 = 8. The expected enums
// come from the same loop variables as the line, so the two stay in step.
void TestCommandGrammar::firewall_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<ParsedCommand::Kind>("kind");
    QTest::addColumn<ParsedCommand::Direction>("dir");
    QTest::addColumn<ParsedCommand::PortSide>("side");
    const QVector<quint16> stun{3478, 19302};
    // The eight lines of the WebRTC protection, as the client sends them.
    for (const bool add : {true, false}) {
        for (const char *dir : {"out", "in"}) {
            for (const char *side : {"localport", "remoteport"}) {
                // %3 is either empty or brings its own trailing blank, so a delete line gets
                // neither an action nor a double blank before protocol.
                const QString line = QStringLiteral("netsh advfirewall firewall %1 rule name=\"No-WebRTC\" dir=%2 %3protocol=UDP %4=3478,19302")
                                         .arg(add ? "add" : "delete", dir, add ? "action=block " : "", side);
                QTest::newRow(qPrintable(line))
                    << line << (add ? ParsedCommand::FirewallAddRule : ParsedCommand::FirewallDeleteRule)
                    << (qstrcmp(dir, "in") == 0 ? ParsedCommand::In : ParsedCommand::Out)
                    << (qstrcmp(side, "localport") == 0 ? ParsedCommand::LocalPort : ParsedCommand::RemotePort);
            }
        }
    }
}

// The second form of a firewall rule: in place of ports it has protocol=any, remoteip=::/0 and an
// interface type. The refused table changes these one at a time.
void TestCommandGrammar::ipv6Rules_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<ParsedCommand::Kind>("kind");
    QTest::addColumn<ParsedCommand::Direction>("dir");
    QTest::addColumn<QString>("type");
    QTest::newRow("add lan") << "netsh advfirewall firewall add rule name=\"No-IPv6\" dir=out action=block protocol=any remoteip=::/0 interfacetype=lan"
                             << ParsedCommand::FirewallAddRule << ParsedCommand::Out << "lan";
    QTest::newRow("delete wireless") << "netsh advfirewall firewall delete rule name=\"No-IPv6\" dir=out protocol=any remoteip=::/0 interfacetype=wireless"
                                     << ParsedCommand::FirewallDeleteRule << ParsedCommand::Out << "wireless";
    // The values of protocol and interfacetype match in any case, and the type comes back in lower
    // case: LAN is expected as lan.
    QTest::newRow("in, any case") << "netsh advfirewall firewall add rule name=\"Kill Switch IPv6\" dir=in action=block protocol=ANY remoteip=::/0 interfacetype=LAN"
                                  << ParsedCommand::FirewallAddRule << ParsedCommand::In << "lan";
}

void TestCommandGrammar::ipv6Rules()
{
    QFETCH(QString, line);
    QFETCH(ParsedCommand::Kind, kind);
    QFETCH(ParsedCommand::Direction, dir);
    QFETCH(QString, type);
    const ParsedCommand c = helper::parseCommandLine(line);
    QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
    QCOMPARE(c.kind, kind);
    QCOMPARE(c.direction, dir);
    QVERIFY(c.allIPv6);
    QCOMPARE(c.interfaceType, type);
    QVERIFY(c.ports.isEmpty());
}

void TestCommandGrammar::firewall()
{
    QFETCH(QString, line);
    QFETCH(ParsedCommand::Kind, kind);
    QFETCH(ParsedCommand::Direction, dir);
    QFETCH(ParsedCommand::PortSide, side);
    const ParsedCommand c = helper::parseCommandLine(line);
    QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
    QCOMPARE(c.kind, kind);
    QCOMPARE(c.ruleName, QStringLiteral("No-WebRTC"));
    QCOMPARE(c.direction, dir);
    QCOMPARE(c.protocol, QStringLiteral("UDP"));
    QCOMPARE(c.portSide, side);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The order of the ports is compared too.
    QCOMPARE(c.ports, (QVector<quint16>{3478, 19302}));
}

// A new row should break one rule only; with two faults in a line it would still pass after the
// rule it was written for had been lost.
void TestCommandGrammar::refused_data()
{
    QTest::addColumn<QString>("line");
    const QString add = QStringLiteral("netsh advfirewall firewall add rule name=\"No-WebRTC\" dir=out action=block protocol=UDP ");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("unknown-verb") << "route CHANGE 0.0.0.0 mask 0.0.0.0 10.0.0.1";
    QTest::newRow("unknown-program") << "ip route del default";
    QTest::newRow("route-print") << "route print 0*";
    QTest::newRow("semicolon") << "route DELETE 0.0.0.0; reboot";
    QTest::newRow("ampersand") << "route ADD 0.0.0.0 mask 0.0.0.0 10.0.0.1&&calc";
    QTest::newRow("pipe") << "route DELETE 0.0.0.0 | sh";
    QTest::newRow("dollar") << "route ADD 0.0.0.0 mask 0.0.0.0 $(id)";
    QTest::newRow("backtick") << "route ADD 0.0.0.0 mask 0.0.0.0 `id`";
    QTest::newRow("newline") << "route DELETE 0.0.0.0\nroute DELETE 0.0.0.0";
    // Only a blank separates words, so a tab between two correct words is refused.
    QTest::newRow("tab") << "route\tDELETE 0.0.0.0";
    QTest::newRow("non-ascii") << QString::fromUtf8("route DELETE 0.0.0.0\xc2\xa0");
    QTest::newRow("trailing-route-delete") << "route DELETE 0.0.0.0 extra";
    QTest::newRow("trailing-route-add") << "route ADD 0.0.0.0 mask 0.0.0.0 10.0.0.1 metric 5";
    QTest::newRow("delete-other-dest") << "route DELETE 10.0.0.0";
    QTest::newRow("add-other-mask") << "route ADD 0.0.0.0 mask 128.0.0.0 10.0.0.1";
    QTest::newRow("ip-octet-256") << "route ADD 0.0.0.0 mask 0.0.0.0 10.0.0.256";
    QTest::newRow("ip-three-parts") << "route ADD 0.0.0.0 mask 0.0.0.0 10.0.1";
    QTest::newRow("ip-five-parts") << "route ADD 0.0.0.0 mask 0.0.0.0 10.0.0.1.5";
    QTest::newRow("ip-empty-part") << "route ADD 0.0.0.0 mask 0.0.0.0 10..0.1";
    // Some address parsers read a leading zero as octal, which makes 010 the number 8; the form is
    // refused, so it can't mean two things.
    QTest::newRow("ip-leading-zero") << "route ADD 0.0.0.0 mask 0.0.0.0 010.0.0.1";
    QTest::newRow("ip-hostname") << "route ADD 0.0.0.0 mask 0.0.0.0 gateway.local";
    QTest::newRow("ip-quoted") << "route ADD 0.0.0.0 mask 0.0.0.0 \"10.0.0.1\"";
    QTest::newRow("gateway-missing") << "route ADD 0.0.0.0 mask 0.0.0.0";
    // Cutting four characters takes the closing quote along with the blank and /f. Cutting three,
    // as reg-no-force does, leaves the quote and loses only the /f.
    QTest::newRow("unbalanced-quote") << regLine("eth0", "1.1.1.1").chopped(4);
    QTest::newRow("ifname-slash") << regLine("eth0/../lo", "1.1.1.1");
    QTest::newRow("ifname-16-chars") << regLine("abcdefghijklmnop", "1.1.1.1");
    QTest::newRow("ifname-empty") << regLine("", "1.1.1.1");
    QTest::newRow("ifname-dotdot") << regLine("..", "1.1.1.1");
    // A name that starts with a dash would be taken for an option by a program that gets it as an
    // argument.
    QTest::newRow("ifname-option") << regLine("-h", "1.1.1.1");
    QTest::newRow("ifname-long-option") << regLine("--interface", "1.1.1.1");
    QTest::newRow("reg-other-key") << "REG ADD HKLM\\SOFTWARE\\Run\\eth0 /v NameServer /t REG_SZ /d \"1.1.1.1\" /f";
    QTest::newRow("reg-other-value") << QString(regLine("eth0", "1.1.1.1")).replace("NameServer", "Domain");
    QTest::newRow("reg-bad-server") << regLine("eth0", "1.1.1.1,8.8.8");
    QTest::newRow("reg-empty-entry") << regLine("eth0", "1.1.1.1,,8.8.8.8");
    QTest::newRow("reg-trailing") << regLine("eth0", "1.1.1.1") + " /reg:64";
    QTest::newRow("reg-no-force") << regLine("eth0", "1.1.1.1").chopped(3);
    QTest::newRow("port-zero") << add + "localport=0";
    // 65536 is one past the 16-bit range and would wrap to 0 in a quint16. The valid 3478 before
    // it must not save the list.
    QTest::newRow("port-65536") << add + "localport=3478,65536";
    QTest::newRow("port-huge") << add + "remoteport=99999999999";
    QTest::newRow("port-empty-entry") << add + "localport=3478,,19302";
    QTest::newRow("port-range") << add + "localport=3000-4000";
    QTest::newRow("port-negative") << add + "localport=-1";
    QTest::newRow("both-port-sides") << add + "localport=3478 remoteport=3478";
    QTest::newRow("no-port") << QString(add).trimmed();
    QTest::newRow("action-allow") << QString(add).replace("block", "allow") + "localport=3478";
    // The same ports pass on a delete line without an action, as in firewall_data.
    QTest::newRow("action-on-delete") << "netsh advfirewall firewall delete rule name=\"No-WebRTC\" dir=out action=block protocol=UDP localport=3478";
    QTest::newRow("protocol-any") << QString(add).replace("UDP", "any") + "localport=3478";
    QTest::newRow("dir-both") << QString(add).replace("dir=out", "dir=both") + "localport=3478";
    QTest::newRow("param-twice") << add + "localport=3478 localport=19302";
    QTest::newRow("unknown-param") << add + "localport=3478 program=C:\\x.exe";
    QTest::newRow("rule-name-empty") << QString(add).replace("\"No-WebRTC\"", "\"\"") + "localport=3478";
    QTest::newRow("netsh-other-context") << "netsh interface ipv4 set dnsservers name=eth0 source=dhcp";
    const QString v6 = QStringLiteral("netsh advfirewall firewall add rule name=\"No-IPv6\" dir=out action=block ");
    QTest::newRow("ipv6-other-prefix") << v6 + "protocol=any remoteip=2000::/3 interfacetype=lan";
    QTest::newRow("ipv6-v4-range") << v6 + "protocol=any remoteip=0.0.0.0/0 interfacetype=lan";
    QTest::newRow("ipv6-with-protocol") << v6 + "protocol=UDP remoteip=::/0 interfacetype=lan";
    QTest::newRow("ipv6-without-type") << v6 + "protocol=any remoteip=::/0";
    QTest::newRow("ipv6-type-any") << v6 + "protocol=any remoteip=::/0 interfacetype=any";
    QTest::newRow("ipv6-type-ras") << v6 + "protocol=any remoteip=::/0 interfacetype=ras";
    QTest::newRow("ipv6-and-ports") << v6 + "protocol=any remoteip=::/0 interfacetype=lan localport=53";
    // interfacetype belongs to the all-IPv6 form and is refused next to ports; the row above
    // ipv6-quoted's neighbour, ipv6-and-ports, tries the reverse.
    QTest::newRow("type-with-ports") << add + "localport=3478 interfacetype=lan";
    QTest::newRow("ipv6-quoted") << v6 + "protocol=any \"remoteip=::/0\" interfacetype=lan";
    // A firewall rule needs colons for ::/0, but a route still takes an IPv4 gateway only.
    QTest::newRow("colon-in-route") << "route ADD 0.0.0.0 mask 0.0.0.0 ::1";
    QTest::newRow("netsh-set-rule") << "netsh advfirewall firewall set rule name=\"No-WebRTC\" new enable=no";
}

void TestCommandGrammar::refused()
{
    QFETCH(QString, line);
    const ParsedCommand c = helper::parseCommandLine(line);
    // The kind tells a caller not to act and the text gives it a reason to report, so a refusal
    // that lacks either one fails.
    QCOMPARE(c.kind, ParsedCommand::Invalid);
    QVERIFY(!c.error.isEmpty());
}

// These tests run without an application object. The moc include after this line is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestCommandGrammar)
#include "tst_commandgrammar.moc"
