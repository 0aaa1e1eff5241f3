// Prints the cost of the helper's directive check (helper::checkConfigText)
// on the worst configurations a caller can send within the 1 MiB limit, at
// two sizes, so linear growth shows: lines of the directive with the most
// arguments to judge, short route lines, the same inside a <connection>
// block (read twice), and one inline block. The check runs on the helper's
// request path: target under 100 ms per MiB.
#include "launchpolicy.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray fill(const QByteArray &head, const QByteArray &line, const QByteArray &tail, int size)
{
    QByteArray t = head;
    while (t.size() + line.size() + tail.size() <= size)
        t += line;
    return t + tail;
}

double medianMs(const QByteArray &text)
{
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        QString error;
        QElapsedTimer t;
        t.start();
        helper::checkConfigText(text, &error);
        runs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main()
{
    const QByteArray flags = "redirect-gateway def1 bypass-dhcp bypass-dns block-local ipv6 local autolocal !ipv4\n";
    const QByteArray route = "route 10.0.0.0 255.0.0.0 vpn_gateway 5\n";
    const struct
    {
        const char *name;
        QByteArray head, line, tail;
    } cases[] = {
        {"redirect-gateway lines", "client\n", flags, "zzz\n"},
        {"route lines", "client\n", route, "zzz\n"},
        {"<connection> of redirect-gateway lines", "<connection>\nremote 10.0.0.1\n", flags, "zzz\n</connection>\n"},
        {"one inline block", "<ca>\n", QByteArray(64, 'A') + "\n", "</ca>\nzzz\n"},
    };
    std::printf("%-44s %10s %10s %10s\n", "benchmark", "256 KiB", "1 MiB", "target");
    for (const auto &c : cases) {
        const double small = medianMs(fill(c.head, c.line, c.tail, 256 << 10));
        const double large = medianMs(fill(c.head, c.line, c.tail, 1 << 20));
        std::printf("%-44s %7.1f ms %7.1f ms %10s\n", c.name, small, large, "< 100 ms");
    }
    return 0;
}
