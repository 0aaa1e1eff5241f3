// The worst case of each parser of outside input at two sizes, the second
// four or ten times the first: the last column divides the growth of the
// time by the growth of the input, so a linear parser shows about 1 and a
// quadratic one the size factor.
#include "benchutil.h"

#include "actions/actions.h"
#include "commandgrammar.h"
#include "configs/configfilename.h"
#include "configs/packagearchive.h"
#include "configs/versiondocument.h"
#include "connection/managementprotocol.h"
#include "launchpolicy.h"
#include "platform/linux/routerows.h"
#include "request.h"
#include "servers/serverlistparser.h"
#include "settings/credentialcipher.h"
#include "status/getmyip.h"
#include "updates/versionnumber.h"

#include <QElapsedTimer>

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <functional>

namespace {

// Median milliseconds of fn over enough runs to fill about 200 ms.
double timeMs(const std::function<void()> &fn)
{
    // Takes at least 5 samples however slow fn is, and at most 2,000 however fast. A 1 ms call
    // gives about 200 samples, a 100 ms call stops at 5, and a 1 microsecond call reaches 2,000
    // long before the 200 ms are over.
    QVector<double> samples;
    QElapsedTimer total;
    total.start();
    while (samples.size() < 5 || (total.elapsed() < 200 && samples.size() < 2000)) {
        QElapsedTimer t;
        t.start();
        fn();
        samples << t.nsecsElapsed() / 1e6;
    }
    return bench::median(samples);
}

// make(n) builds the input for size n once, untimed, and returns the call to time. For 1 ms at
// 1,000 and 10 ms at 10,000 the growth is (10 / 1) / (10000 / 1000) = 1; with 100 ms at the large
// size it would be 10.
void line(const char *parser, const char *worst, const char *unit, int small, int large,
          const std::function<std::function<void()>(int)> &make)
{
    const double a = timeMs(make(small));
    const double b = timeMs(make(large));
    std::printf("%-18s %-37s %8d %10.3f %8d %10.3f %7.2f\n", parser, worst, small, a, large, b,
                (b / a) / (double(large) / small));
    (void)unit;
}

// Repeats one object, so the text grows in step with the servers. The raw literals keep their
// backslashes, which leaves the unescaping to the parser.
QByteArray serverList(int servers)
{
    // Every text escaped, with surrogate pairs and duplicate keys.
    QByteArray one = R"({"hostname":"S\u0065rver\n\ud83d\ude00","hostname":"S\u0065rver","name":"\u0073\u0073\u0073",)"
                     R"("location":"K\u00f8benhavn \"\\\/","protocol":"OpenVPN","topology":"Shared","x":[[[{"y":1}]]]})";
    QByteArray doc = "[";
    for (int i = 0; i < servers; ++i)
        doc += (i ? "," : "") + one;
    return doc + "]";
}

QByteArray tarGz(int members)
{
    // libarchive writes into this fixed block and cannot enlarge it, so it is sized well above the
    // need: 10,000 members take about 10 MB even before gzip, as each has a 512-byte header and
    // one 512-byte data block.
    QByteArray out(64 << 20, '\0');
    size_t used = 0;
    archive *a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_gnutar(a);
    archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
    const QByteArray data = "client\nremote 192.0.2.1 1194\n";
    for (int i = 0; i < members; ++i) {
        archive_entry *e = archive_entry_new();
        const QByteArray name = "Europe/Netherlands/Orion" + QByteArray::number(i) + " NL Shared UDP 1194.ovpn";
        archive_entry_set_pathname(e, name.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The tar header carries the size, so it has to be set before the header is written.
        archive_entry_set_size(e, data.size());
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    // Closing writes out what gzip still holds and the end of the archive. Only after it is used
    // the final length, so the truncation has to follow.
    archive_write_close(a);
    archive_write_free(a);
    out.truncate(int(used));
    return out;
}

QByteArray routeTable(int rows)
{
    QByteArray t = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // The metrics count down from the largest 32-bit value, so each is ten digits long and no two
    // rows are equal.
    for (int i = 0; i < rows; ++i)
        t += "eth0\t00000000\t0102000A\t0003\t0\t0\t" + QByteArray::number(4294967295u - unsigned(i)) + "\t00000000\t0\t0\t0\n";
    return t;
}

QByteArray resolvConf(int lines)
{
    QByteArray t;
    for (int i = 0; i < lines; ++i)
        t += i % 2 ? "nameserver 192.0.2." + QByteArray::number(i % 250) + "\n" : "# options edns0 trust-ad\n";
    return t;
}

// Lays the text out as a record of fixed size: a first byte of 1, then each UTF-16 code unit with
// its low byte first, and zeros to the end. 1561 is 1 + 2 x 780, so line may have at most 780 code
// units. The unit 0xD83D is stored as 3D D8.
QByteArray record(const QString &line)
{
    QByteArray r(1561, '\0');
    r[0] = 1;
    for (int i = 0; i < line.size(); ++i) {
        r[1 + 2 * i] = char(line.at(i).unicode() & 0xFF);
        r[2 + 2 * i] = char(line.at(i).unicode() >> 8);
    }
    return r;
}

} // namespace

int main()
{
    std::printf("%-18s %-37s %8s %10s %8s %10s %7s\n", "parser", "worst case", "size", "median ms", "size",
                "median ms", "growth");
    line("server list", "escaped texts, nesting (servers)", "", 1000, 10000, [](int n) {
        const QByteArray doc = serverList(n);
        return [doc] {
            QVector<ServerInfo *> records;
            ServerListParser::parse(doc, &records);
            // parse() hands over raw pointers, so they are deleted in each run; the time for this
            // is part of the figure.
            qDeleteAll(records);
        };
    });
    line("version document", "elements at the depth limit (bytes)", "", 16 * 1024, VersionDocument::kMaxBytes, [](int n) {
        // Makes kMaxDepth - 1 opening tags and as many closing ones by replacing each x of a
        // filler. Together with the outer <r> this nests to kMaxDepth exactly: a limit of 4 would
        // give three <a> inside <r>.
        QByteArray one = QByteArray(VersionDocument::kMaxDepth - 1, 'x').replace("x", "<a>")
                         + QByteArray(VersionDocument::kMaxDepth - 1, 'x').replace("x", "</a>");
        QByteArray doc = "<r>";
        // The 4 keeps room for the closing </r>, so the document stays below n and with it within
        // kMaxBytes.
        while (doc.size() + one.size() + 4 < n)
            doc += one;
        doc += "</r>";
        return [doc] {
            VersionDocument::Fields f;
            QString why;
            VersionDocument::read(doc, &f, &why);
        };
    });
    line("version number", "longest digit string (digits)", "", 64, 640, [](int n) {
        const QString v = QString(n, QLatin1Char('9'));
        return [v] { VersionNumber::isNewer(v, QStringLiteral("1.12")); };
    });
    line("package archive", "small members (members)", "", 1000, 10000, [](int n) {
        // Packing happens here, outside the timed call, which only reads the finished archive.
        const QByteArray pkg = tarGz(n);
        return [pkg] {
            QString why;
            PackageArchive::isPackage(pkg, &why);
        };
    });
    line("config file name", "longest name (bytes)", "", 32, 255, [](int n) {
        // The ending is 24 characters long, so the name has exactly n: 8 filler letters for 32,
        // and 231 for 255, the usual limit of a file name on Linux.
        const QString name = QString(n - 24, QLatin1Char('o')) + QStringLiteral(" NL Shared UDP 1194.ovpn");
        return [name] {
            OVPNConfig c;
            ConfigFileName::parse(name, c);
        };
    });
    // The whole stream goes in with one append and is then taken out line by line. A framer that
    // moved the rest of the buffer for each line would show here as growth well above 1.
    line("management lines", "one read of short lines (lines)", "", 1000, 10000, [](int n) {
        QByteArray stream;
        for (int i = 0; i < n; ++i)
            stream += ">BYTECOUNT:" + QByteArray::number(i) + ",1\r\n";
        return [stream] {
            management::LineFramer f;
            f.append(stream.constData(), stream.size());
            QByteArray line;
            while (f.takeLine(&line)) {
            }
        };
    });
    line("credential quoting", "backslashes and quotes (bytes)", "", 25, 255, [](int n) {
        // Each character needs an escape inside a quoted parameter, so there is no stretch that
        // could be copied as it is.
        const QString v = QString(n, QLatin1Char('\\'));
        return [v] {
            QByteArray q;
            QString why;
            management::quoteParameter(v, &q, &why);
        };
    });
    line("helper record", "surrogate pairs (code units)", "", 78, 778, [](int n) {
        QString text;
        // Each round adds one character outside the 16-bit range, which is two code units: 39
        // pairs for 78 and 389 for 778. The latter still fits the 780 units that record() has room
        // for.
        while (text.size() < n)
            text += QString::fromUtf8("\xF0\x9F\x98\x80");
        const QByteArray r = record(text);
        return [r] {
            helper::Request req;
            QString why;
            helper::decodeRequest(r, &req, &why);
        };
    });
    line("command line", "long port list (code units)", "", 78, 778, [](int n) {
        QString l = QStringLiteral("netsh advfirewall firewall add rule name=\"r\" dir=out action=block protocol=UDP remoteport=1");
        // A further port takes six code units, and is added only while the line stays below n.
        while (l.size() + 6 < n)
            l += QStringLiteral(",65535");
        return [l] { helper::parseCommandLine(l); };
    });
    line("launch line", "long quoted path (code units)", "", 78, 778, [](int n) {
        // The fixed text with both quotes takes 70 code units, so n - 72 filler letters keep the
        // line two short of n: 776 for a size of 778.
        const QString l = QStringLiteral("\"o\" --management 127.0.0.1 1 --management-query-passwords --config \"/")
                          + QString(n - 72, QLatin1Char('p')) + QLatin1Char('"');
        return [l] {
            helper::LaunchLine out;
            QString why;
            helper::parseLaunchLine(l, &out, &why);
        };
    });
    line("route rows", "largest metrics (rows)", "", 1000, 10000, [](int n) {
        const QByteArray t = routeTable(n);
        // Holds the one interface that the rows name, so the lookup succeeds for each row.
        const QHash<QString, QString> addresses{{QStringLiteral("eth0"), QStringLiteral("10.0.2.15")}};
        return [t, addresses] { platform::renderRoutePrint(t, addresses); };
    });
    line("resolv.conf", "servers and other lines (lines)", "", 1000, 10000, [](int n) {
        const QByteArray t = resolvConf(n);
        // Reading the servers and replacing them are timed together, so the growth covers both
        // functions.
        return [t] {
            helper::ResolvConf::ipv4NameServers(t);
            helper::ResolvConf::withNameServers(t, {QStringLiteral("10.8.0.1")});
        };
    });
    line("password envelope", "compressed, at the size limit (bytes)", "", 6553, CredentialCipher::kMaxPlainBytes, [](int n) {
        // The key has to be the same as in the timed call below, or the envelope would not decrypt
        // there.
        CredentialCipher c(0x5A3C96E1B74F20D8ull);
        c.setCompressionMode(CredentialCipher::COMPRESS_ALWAYS);
        // A run of one letter compresses very well, so a small envelope unpacks to the full n
        // bytes, and n reaches kMaxPlainBytes at the large size.
        const QByteArray e = c.encryptBytes(QByteArray(n, 'p'));
        return [e] {
            CredentialCipher d(0x5A3C96E1B74F20D8ull);
            d.decryptBytes(e);
        };
    });
    line("address answer", "object of many members (bytes)", "", 6553, GetMyIp::kMaxAnswerBytes, [](int n) {
        QByteArray body = "{\"ip\":\"198.51.100.7\"";
        // A member takes 8 characters plus the digits of its number. The 16 covers that and the
        // closing brace for numbers of up to seven digits, so the body never exceeds n.
        for (int i = 0; body.size() + 16 < n; ++i)
            body += ",\"k" + QByteArray::number(i) + "\":[1]";
        body += "}";
        return [body] { GetMyIp::parseAnswer(body); };
    });
    return 0;
}
