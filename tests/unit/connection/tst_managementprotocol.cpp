// The socket-free pieces of the management client: line framing, the quoted
// credential form and the notification dispatch.
#include "connection/managementprotocol.h"

#include <QtTest>

using namespace management;

namespace {

// What one dispatch made happen, as text, in order.
class Recorder : public Listener
{
public:
    QStringList events;
    // The length bounds the command, not a terminator. A command above the buffer size fails the
    // test and is not recorded.
    void sendCommand(const char *data, int len) override
    {
        QVERIFY(len <= kCommandBufferSize);
        events << QStringLiteral("send:") + QString::fromUtf8(data, len);
    }
    // The state's name is kept as it came, so a row can show that its case was not changed.
    void stateNotified(const QString &state) override { events << QStringLiteral("state:") + state; }
    void tunnelUp() override { events << QStringLiteral("connected"); }
    // Records the number of the error, so "error:0" in the tables is a refused login and "error:7"
    // a value that cannot be sent.
    void failed(OPENVPN_ERROR err) override { events << QStringLiteral("error:%1").arg(int(err)); }
    void logLine(const QString &line) override { events << QStringLiteral("log:") + line; }
    void statistics(quint64 in, quint64 out) override { events << QStringLiteral("stats:%1,%2").arg(in).arg(out); }
};

// OpenVPN 2.6's lexer for one double-quoted parameter: only \\, \" and a
// backslash before a blank are escapes, any other backslash is an error.
bool unquoteLikeOpenVPN(const QByteArray &quoted, QByteArray *value)
{
    // The size is checked first, as a lone quote would otherwise count as both the opening and the
    // closing one.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return false;
    QByteArray out;
    for (int i = 1; i < quoted.size() - 1; ++i) {
        char c = quoted.at(i);
        if (c == '"')
            return false;   // an unescaped quote ends the parameter early
        if (c == '\\') {
            // A backslash directly before the closing quote has nothing left to escape, as in
            // "ab\" with a single backslash.
            if (i + 1 >= quoted.size() - 1)
                return false;
            c = quoted.at(++i);
            if (c != '\\' && c != '"' && c != ' ')
                return false;
        }
        out.append(c);
    }
    // The limit applies to the value after the escapes are resolved: 510 backslashes between the
    // quotes are 255 bytes and still pass.
    if (out.size() > kMaxParameterBytes)
        return false;
    *value = out;
    return true;
}

} // namespace

class TestManagementProtocol : public QObject
{
    Q_OBJECT
private slots:
    void framer_data();
    void framer();
    void framerCutsLongLines();
    void framerKeepsOrderWhenLinesWait();

    void quoting_data();
    void quoting();
    void refusals_data();
    void refusals();

    void dispatch_data();
    void dispatch();
    void onceAndEveryTime();
    void credentialAnswersNeverBreakTheLine();

    void tunnelInfo_data();
    void tunnelInfo();
};

void TestManagementProtocol::tunnelInfo_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QString>("reason");
    // The %1 takes the options of one reply. The carriage return at the end is what the line
    // framer leaves on a line.
    const QString push = ">LOG:1766061000,,PUSH: Received control message: 'PUSH_REPLY,%1'\r";
    QTest::newRow("kit server, verb 3")
        << QStringList{push.arg("redirect-gateway def1,dhcp-option DNS 198.19.0.1,route-gateway 198.19.0.1,ping 1"),
                       ">LOG:1766061000,,TUN/TAP device tun0 opened\r"}
        << "tun0" << QStringList{"198.19.0.1"} << QString();
    QTest::newRow("2.6 dns options, ports, IPv6 and repeats")
        << QStringList{push.arg("dns server 0 address 10.8.0.1:53 fd00::53 10.8.0.2,dhcp-option DNS 10.8.0.1,dhcp-option DNS6 fd00::1")}
        << QString() << QStringList{"10.8.0.1", "10.8.0.2"} << QString();
    // The mark "push-continuation 2" keeps the list open, so the servers of the next reply are
    // added to it instead of replacing it.
    QTest::newRow("a reply in two parts")
        << QStringList{push.arg("dhcp-option DNS 10.0.0.1,push-continuation 2"), push.arg("dhcp-option DNS 10.0.0.2,push-continuation 1")}
        << QString() << QStringList{"10.0.0.1", "10.0.0.2"} << QString();
    QTest::newRow("a new reply after a reconnect replaces the list")
        << QStringList{push.arg("dhcp-option DNS 10.0.0.1"), ">LOG:1,,Preserving previous TUN/TAP instance: tun3",
                       push.arg("dhcp-option DNS 10.0.0.9")}
        << "tun3" << QStringList{"10.0.0.9"} << QString();
    // Refused here are a number above 255, a host name and a part with a leading zero, and for the
    // link a name that starts with a dash or contains a slash.
    QTest::newRow("what is no address or link name is dropped")
        << QStringList{push.arg("dhcp-option DNS 10.0.0.256,dhcp-option DNS dns.example,dhcp-option DNS 010.0.0.1,dhcp-option DOMAIN x"),
                       ">LOG:1,,TUN/TAP device -x opened", ">LOG:1,,TUN/TAP device a/b opened"}
        << QString() << QStringList() << QString();
    // Only a PUSH_REPLY counts: the same DNS option inside another control message has to be
    // ignored.
    QTest::newRow("a push echoed elsewhere is no push")
        << QStringList{">LOG:1,,PUSH: Received control message: 'AUTH_FAILED,dhcp-option DNS 1.1.1.1'"}
        << QString() << QStringList() << QString();
    // The later of the two lines flagged N wins. Neither the warning before them nor the restart
    // message after them, which has no flag, may take its place.
    QTest::newRow("the last error is the reason")
        << QStringList{">LOG:1,W,WARNING: this configuration may cache passwords in memory",
                       ">LOG:2,N,read UDPv4 [ECONNREFUSED]: Connection refused (fd=3,code=111)",
                       ">LOG:3,N,TLS Error: TLS key negotiation failed to occur within 60 seconds (check your network connectivity)\r",
                       ">LOG:4,,SIGUSR1[soft,tls-error] received, process restarting"}
        << QString() << QStringList()
        << "TLS Error: TLS key negotiation failed to occur within 60 seconds (check your network connectivity)";
}

void TestManagementProtocol::tunnelInfo()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, link);
    QFETCH(QStringList, servers);
    QFETCH(QString, reason);
    management::TunnelInfo info;
    for (const QString &line : lines)
        info.feed(line);
    QCOMPARE(info.link(), link);
    QCOMPARE(info.nameServers(), servers);
    QCOMPARE(info.lastReason(), reason);
    // Clearing has to forget all three results, so that nothing from one connection shows up in
    // the next.
    info.clear();
    QVERIFY(info.link().isEmpty() && info.nameServers().isEmpty() && info.lastReason().isEmpty());
}

void TestManagementProtocol::framer_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");
    // The number of bytes of an unfinished line that the framer still holds at the end.
    QTest::addColumn<int>("pending");

    QTest::newRow("one line, CR kept") << QList<QByteArray>{">INFO:x\r\n"} << QList<QByteArray>{">INFO:x\r"} << 0;
    // The line ending itself is split here: the carriage return arrives in one read and the line
    // feed in the next.
    QTest::newRow("split across reads")
        << QList<QByteArray>{">STA", "TE:1,CONN", "ECTED\r", "\n>LOG:a\r\n"}
        << QList<QByteArray>{">STATE:1,CONNECTED\r", ">LOG:a\r"} << 0;
    QTest::newRow("byte by byte") << QList<QByteArray>{"a", "b", "\n", "c", "\n"}
                                  << QList<QByteArray>{"ab", "c"} << 0;
    // Two line feeds in a row give an empty line, which is returned and not skipped; the final "c"
    // has no line feed and stays as 1 pending byte.
    QTest::newRow("several lines in one read") << QList<QByteArray>{"a\nb\n\nc"}
                                               << QList<QByteArray>{"a", "b", ""} << 1;
    QTest::newRow("unfinished line stays pending") << QList<QByteArray>{"SUCCESS: x"}
                                                   << QList<QByteArray>{} << 10;
}

void TestManagementProtocol::framer()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, pending);
    LineFramer f;
    QList<QByteArray> got;
    for (const QByteArray &c : chunks) {
        f.append(c.constData(), c.size());
        QByteArray line;
        // Lines are taken out after each piece, so a part without its line feed has to survive
        // inside the framer until the next read.
        while (f.takeLine(&line))
            got << line;
    }
    QCOMPARE(got, lines);
    QCOMPARE(f.pending(), pending);
}

void TestManagementProtocol::framerCutsLongLines()
{
    // The longest line that can be returned, one byte less than the buffer.
    const int limit = kLineBufferSize - 1;
    // A line that just fits, one that is a single byte too long, and one that fills the buffer
    // several times.
    for (const int len : {limit, limit + 1, 3 * kLineBufferSize}) {
        LineFramer f;
        const QByteArray longLine(len, 'x');
        // Fed in odd-sized pieces, then the next line.
        const QByteArray stream = longLine + "\n>LOG:next\r\n";
        for (int i = 0; i < stream.size(); i += 777)
            f.append(stream.constData() + i, qMin(777, stream.size() - i));
        QByteArray a, b, c;
        QVERIFY(f.takeLine(&a));
        // The part beyond the limit is thrown away up to the line feed. It must not come out as a
        // line of its own, which the next check would show.
        QCOMPARE(a.size(), qMin(len, limit));
        QVERIFY(f.takeLine(&b));
        QCOMPARE(b, QByteArray(">LOG:next\r"));
        QVERIFY(!f.takeLine(&c));
        QCOMPARE(f.pending(), 0);
    }
}

// Lines left waiting while more bytes arrive come out first, in order.
void TestManagementProtocol::framerKeepsOrderWhenLinesWait()
{
    LineFramer f;
    // After "a" is taken, "b" is complete and waiting and "c" is unfinished. The next piece
    // completes it to "cd", which must not overtake "b".
    f.append("a\nb\nc", 5);
    QByteArray line;
    QVERIFY(f.takeLine(&line));
    QCOMPARE(line, QByteArray("a"));
    f.append("d\ne\n", 4);
    QList<QByteArray> rest;
    while (f.takeLine(&line))
        rest << line;
    QCOMPARE(rest, (QList<QByteArray>{"b", "cd", "e"}));
    QCOMPARE(f.pending(), 0);
    f.append("f", 1);
    QVERIFY(!f.takeLine(&line));
    // Clearing drops the unfinished "f"; otherwise the next line would read "fg".
    f.clear();
    f.append("g\n", 2);
    QVERIFY(f.takeLine(&line));
    QCOMPARE(line, QByteArray("g"));
}

void TestManagementProtocol::quoting_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("quoted");
    QTest::newRow("plain") << QStringLiteral("user1") << QByteArray("\"user1\"");
    QTest::newRow("empty") << QString() << QByteArray("\"\"");
    QTest::newRow("blanks") << QStringLiteral("a b  c") << QByteArray("\"a b  c\"");
    QTest::newRow("quote") << QStringLiteral("a\"b") << QByteArray("\"a\\\"b\"");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QByteArray("\"a\\\\b\"");
    // Left as it is, the last backslash would escape the closing quote and the parameter would not
    // end.
    QTest::newRow("trailing backslash") << QStringLiteral("ab\\") << QByteArray("\"ab\\\\\"");
    // Each of the two characters gets a backslash of its own, so four characters stand between the
    // quotes.
    QTest::newRow("backslash before quote") << QStringLiteral("\\\"") << QByteArray("\"\\\\\\\"\"");
    // The value is sent as UTF-8, two bytes for the first letter and three for the euro sign; a
    // tab needs no escape.
    QTest::newRow("tab and unicode") << QStringLiteral("p\tä€") << QByteArray("\"p\t\xc3\xa4\xe2\x82\xac\"");
    // The limit counts the bytes before escaping, so 255 backslashes are accepted although they
    // take up 510 when quoted.
    QTest::newRow("255 bytes") << QString(255, QLatin1Char('\\')) << ("\"" + QByteArray(510, '\\') + "\"");
}

void TestManagementProtocol::quoting()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, quoted);
    QByteArray got;
    QString why;
    QVERIFY2(quoteParameter(value, &got, &why), qPrintable(why));
    QCOMPARE(got, quoted);
    QByteArray back;
    // Reading the result back with the rules of the receiving side shows that the escapes give the
    // same value there, not just the bytes in the table.
    QVERIFY(unquoteLikeOpenVPN(got, &back));
    QCOMPARE(QString::fromUtf8(back), value);
}

void TestManagementProtocol::refusals_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    // The line feed would end the command early, and the rest would be read as a command of its
    // own.
    QTest::newRow("line feed") << QStringLiteral("pw\nsignal SIGTERM") << QStringLiteral("line break");
    QTest::newRow("carriage return") << QStringLiteral("pw\r") << QStringLiteral("line break");
    // The length is given because the text would otherwise end at the NUL.
    QTest::newRow("NUL") << QString::fromUtf16(u"p\0w", 3) << QStringLiteral("NUL");
    QTest::newRow("256 ASCII") << QString(256, QLatin1Char('a')) << QStringLiteral("255 bytes");
    // 128 characters of two bytes each are 256 bytes in UTF-8: the limit is on bytes, not on
    // characters.
    QTest::newRow("128 two-byte characters") << QString(128, QChar(0xe4)) << QStringLiteral("255 bytes");
}

void TestManagementProtocol::refusals()
{
    QFETCH(QString, value);
    QFETCH(QString, reason);
    QByteArray quoted("untouched");
    QString why;
    QVERIFY(!quoteParameter(value, &quoted, &why));
    QVERIFY2(why.contains(reason), qPrintable(why));
    // A refusal must leave the output as it was, so no half-quoted value can be picked up from it.
    QCOMPARE(quoted, QByteArray("untouched"));
    // The check that only gives a reason has to agree with the quoting, since both decide whether
    // a value can be sent.
    QVERIFY(!unsendableReason(value).isEmpty());
}

void TestManagementProtocol::dispatch_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("events");

    // The login takes two steps. The request is answered with the user name alone, and the
    // password follows when the reply confirms that the name was entered. The names and values
    // come from dispatch() below.
    QTest::newRow("auth username") << QByteArray(">PASSWORD:Need 'Auth' username/password\r")
                                   << QStringList{"send:username \"Auth\" \"jo e\"\n"};
    QTest::newRow("auth password") << QByteArray("SUCCESS: 'Auth' username entered, but not yet verified\r")
                                   << QStringList{"send:password \"Auth\" \"p\\\"w\\\\\"\n"};
    // The test sets no proxy credentials, so both are sent as empty quoted values instead of
    // leaving the request unanswered.
    QTest::newRow("proxy username") << QByteArray(">PASSWORD:Need 'HTTP Proxy' username/password\r")
                                    << QStringList{"send:username \"HTTP Proxy\" \"\"\n"};
    QTest::newRow("proxy password") << QByteArray("SUCCESS: 'HTTP Proxy' username entered, but not yet verified\r")
                                    << QStringList{"send:password \"HTTP Proxy\" \"\"\n"};
    QTest::newRow("verification failed") << QByteArray(">PASSWORD:Verification Failed: 'Auth'\r")
                                         << QStringList{"error:0"};
    // A log line that is recognised as a failure gives the error only; it is not passed on as a
    // log line too.
    QTest::newRow("TAP missing in a log line")
        << QByteArray(">LOG:1,F,There are no TAP-Windows adapters on this system.\r") << QStringList{"error:2"};
    QTest::newRow("proxy auth") << QByteArray(">LOG:1,,Proxy requires authentication\r") << QStringList{"error:6"};
    QTest::newRow("bytecount") << QByteArray(">BYTECOUNT:1024,2048\r") << QStringList{"stats:1024,2048"};
    // The first number is 2 to the power of 32, the second the largest unsigned 64-bit value;
    // neither may be cut.
    QTest::newRow("bytecount above 32 bits")
        << QByteArray(">BYTECOUNT:4294967296,18446744073709551615\r")
        << QStringList{"stats:4294967296,18446744073709551615"};
    // A part that is no number counts as 0 and the other is kept, whereas a line without exactly
    // two parts gives nothing at all.
    QTest::newRow("bytecount unparsable part") << QByteArray(">BYTECOUNT:x,7\r") << QStringList{"stats:0,7"};
    QTest::newRow("bytecount single number") << QByteArray(">BYTECOUNT:1024\r") << QStringList{};
    QTest::newRow("bytecount three numbers") << QByteArray(">BYTECOUNT:1,2,3\r") << QStringList{};
    // The state is reported before the tunnel is declared up, and the name is recognised in either
    // case, as the next row shows.
    QTest::newRow("connected") << QByteArray(">STATE:1797585141,CONNECTED,SUCCESS,198.19.0.2,198.18.0.1,1194,,\r")
                               << QStringList{"state:CONNECTED", "connected"};
    QTest::newRow("connected, lower case")
        << QByteArray(">state:1,connected,success,10.0.0.2,,,,\r") << QStringList{"state:connected", "connected"};
    QTest::newRow("reconnecting") << QByteArray(">STATE:1,RECONNECTING,ping-restart,,,,,\r")
                                  << QStringList{"state:RECONNECTING"};
    QTest::newRow("state without a second field") << QByteArray(">STATE:1797585141\r") << QStringList{};
    QTest::newRow("log line, whole") << QByteArray(">LOG:1797585141,I,Initialization Sequence Completed\r")
                                     << QStringList{"log:>LOG:1797585141,I,Initialization Sequence Completed\r"};
    // OpenVPN 2.6 echoes each state change inside a log line: a log line
    // it stays, and it must not report the tunnel up a second time.
    QTest::newRow("state echoed in a log line")
        << QByteArray(">LOG:1,,MANAGEMENT: >STATE:1,CONNECTED,SUCCESS,198.19.0.2,198.18.0.1,1194,,\r")
        << QStringList{"log:>LOG:1,,MANAGEMENT: >STATE:1,CONNECTED,SUCCESS,198.19.0.2,198.18.0.1,1194,,\r"};
    QTest::newRow("bytecount echoed in a log line") << QByteArray(">LOG:1,,x >BYTECOUNT:1,2\r")
                                                    << QStringList{"log:>LOG:1,,x >BYTECOUNT:1,2\r"};
    QTest::newRow("reply to state on") << QByteArray("SUCCESS: real-time state notification set to ON\r")
                                       << QStringList{};
    // A line from the history has no ">STATE:" in front. It tells of the past and must not be
    // taken for a change.
    QTest::newRow("state history line") << QByteArray("1797585141,CONNECTED,SUCCESS,10.0.0.2,,,,\r")
                                        << QStringList{};
    QTest::newRow("END") << QByteArray("END\r") << QStringList{};
}

void TestManagementProtocol::dispatch()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, events);
    // The dispatcher keeps working with this recorder, so the recorder has to exist first and
    // outlive it.
    Recorder r;
    Dispatcher d(r);
    d.startRun();
    Credentials c;
    c.username = QStringLiteral("jo e");
    // Holds a quote and a backslash, so the password row shows that the dispatcher escapes what it
    // sends.
    c.password = QStringLiteral("p\"w\\");
    d.dispatch(line, c);
    QCOMPARE(r.events, events);
}

void TestManagementProtocol::onceAndEveryTime()
{
    Recorder r;
    Dispatcher d(r);
    const Credentials c;
    d.startRun();
    const QByteArray tap(">LOG:1,F,There are no TAP-Windows adapters on this system\r");
    const QByteArray proxy(">LOG:1,,Proxy requires authentication\r");
    const QByteArray failed(">PASSWORD:Verification Failed: 'Auth'\r");
    // Each line is sent twice. The missing adapter and the proxy are reported once per run, a
    // refused login every time.
    for (const QByteArray &l : {tap, tap, proxy, proxy, failed, failed})
        d.dispatch(l, c);
    QCOMPARE(r.events, (QStringList{"error:2", "error:6", "error:0", "error:0"}));

    r.events.clear();
    // A new run makes the two one-time reports possible again; without it, the two lines below
    // would give no event.
    d.startRun();
    d.dispatch(tap, c);
    d.dispatch(proxy, c);
    QCOMPARE(r.events, (QStringList{"error:2", "error:6"}));
}

void TestManagementProtocol::credentialAnswersNeverBreakTheLine()
{
    // A value that slipped past the start check is refused, never sent.
    Recorder r;
    Dispatcher d(r);
    Credentials c;
    // Sent unchecked, this would end the user name command after "x" and continue with "signal
    // SIGTERM" as a second command. The expected answer is error 7 and no send at all.
    c.username = QStringLiteral("x\nsignal SIGTERM");
    d.dispatch(">PASSWORD:Need 'Auth' username/password\r", c);
    QCOMPARE(r.events, QStringList{"error:7"});
}

// No application object is created: the framer, the quoting and the dispatcher are called directly
// and need no event loop.
QTEST_APPLESS_MAIN(TestManagementProtocol)
#include "tst_managementprotocol.moc"
