// The host's own routes, DNS and firewall, recorded before the test suite and
// compared after it: no test may leave the host changed.
//   vorlen-hoststate snapshot FILE | compare FILE
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

namespace {

// Returns the tool's output with its error output mixed in. A tool that cannot be started or takes
// over 20 seconds gives a fixed line instead of ending the program, so the other sections are
// still recorded.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(20000))
        return QStringLiteral("<%1 did not run>\n").arg(program);
    QString out = QString::fromLocal8Bit(p.readAll());
    // Lifetimes of learned routes count down by themselves.
    out.remove(QRegularExpression(QStringLiteral(" expires -?\\d+sec")));
    // With the exit code in the text, a tool that starts to fail counts as a change even if it
    // prints the same.
    return out + QStringLiteral("<exit %1>\n").arg(p.exitCode());
}

// Records a symbolic link's target as well as the text behind it, so a link replaced by a plain
// file with the same contents shows up as a change.
QString fileText(const QString &path)
{
    QFileInfo fi(path);
    QString text = fi.isSymLink() ? QStringLiteral("-> %1\n").arg(fi.symLinkTarget()) : QString();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        return text + QString::fromLocal8Bit(f.readAll());
    return text + QStringLiteral("<unreadable>\n");
}

// Joins the sections into one text, each opened by "### " and its name; main() splits at the same
// mark to show which of them differ.
QString snapshot()
{
    QString s;
    auto section = [&s](const QString &name, const QString &body) {
        s += QStringLiteral("### ") + name + QLatin1Char('\n') + body;
    };
    // "table all" takes in routes outside the main table, which a plain listing leaves out.
    section(QStringLiteral("ipv4 routes"), run(QStringLiteral("ip"), {QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"), QStringLiteral("all")}));
    section(QStringLiteral("ipv6 routes"), run(QStringLiteral("ip"), {QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"), QStringLiteral("all")}));
    section(QStringLiteral("ipv4 rules"), run(QStringLiteral("ip"), {QStringLiteral("-4"), QStringLiteral("rule"), QStringLiteral("show")}));
    section(QStringLiteral("ipv6 rules"), run(QStringLiteral("ip"), {QStringLiteral("-6"), QStringLiteral("rule"), QStringLiteral("show")}));
    section(QStringLiteral("/etc/resolv.conf"), fileText(QStringLiteral("/etc/resolv.conf")));
    // Without the resolved socket the section is left out, so the service coming or going between
    // the two runs is itself a difference.
    if (QFileInfo::exists(QStringLiteral("/run/systemd/resolve/io.systemd.Resolve")))
        section(QStringLiteral("systemd-resolved"), run(QStringLiteral("resolvectl"), {QStringLiteral("dns")}) +
                                                     run(QStringLiteral("resolvectl"), {QStringLiteral("domain")}));
    section(QStringLiteral("nftables"), run(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("ruleset")}));
    return s;
}

} // namespace

// Exits with 0 when the state was recorded or is unchanged, 1 when it changed or the file cannot
// be used, and 2 for wrong arguments.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != QLatin1String("snapshot") && args[1] != QLatin1String("compare"))) {
        std::fprintf(stderr, "usage: vorlen-hoststate snapshot|compare FILE\n");
        return 2;
    }
    QFile file(args[2]);
    // Taken before the file is opened, so an older record is not truncated until the new text is
    // complete.
    const QString now = snapshot();
    if (args[1] == QLatin1String("snapshot")) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(now.toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
            return 1;
        }
        std::printf("host state recorded in %s\n", qPrintable(args[2]));
        return 0;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no snapshot at %s\n", qPrintable(args[2]));
        return 1;
    }
    const QString before = QString::fromUtf8(file.readAll());
    if (before == now) {
        std::printf("host routes, DNS and firewall unchanged\n");
        return 0;
    }
    const QStringList a = before.split(QStringLiteral("### ")), b = now.split(QStringLiteral("### "));
    // Pairs sections by position, with value() giving an empty string past the shorter list's end.
    // Piece 0 is the empty text before the first mark. If only one side has the resolved section,
    // it is piece 6 there and nftables is piece 6 on the other, so both are printed as changed.
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        if (a.value(i) != b.value(i))
            std::printf("CHANGED:\n--- before\n### %s\n--- after\n### %s\n", qPrintable(a.value(i)), qPrintable(b.value(i)));
    }
    return 1;
}
