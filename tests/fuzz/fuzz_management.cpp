// fuzz-links: vorlen_connection
// What OpenVPN's management socket sends, cut into reads of varying size:
// the framer gives the same lines as a plain split (long lines cut at the
// buffer size), and every command the dispatch writes is one line within
// its buffer. The first line also serves as a credential: its quoted form
// reads back, under OpenVPN's rules, as the value itself.
#include "connection/managementprotocol.h"
#include "fuzzsupport.h"

#include <QList>

namespace {

class Recorder : public management::Listener
{
public:
    void sendCommand(const char *data, int len) override
    {
        FUZZ_CHECK(len > 0 && len <= management::kCommandBufferSize, QByteArray(data, len));
        const QByteArray cmd(data, len);
        FUZZ_CHECK(cmd.indexOf('\n') == len - 1 && !cmd.contains('\r') && !cmd.contains('\0'), cmd);
    }
    void stateNotified(const QString &) override {}
    void tunnelUp() override {}
    void failed(OPENVPN_ERROR) override {}
    void logLine(const QString &) override {}
    void statistics(quint64, quint64) override {}
};

// OpenVPN's reading of a double-quoted parameter: \\ and \" are escapes.
QByteArray unquote(const QByteArray &q)
{
    QByteArray out;
    for (int i = 1; i + 1 < q.size(); ++i) {
        if (q.at(i) == '\\')
            ++i;
        out.append(q.at(i));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray stream = fuzz::input(data, size);
    management::LineFramer framer;
    Recorder recorder;
    management::Dispatcher dispatcher(recorder);
    management::Credentials credentials;
    const int firstBreak = stream.indexOf('\n');
    credentials.username = QString::fromUtf8(firstBreak < 0 ? stream : stream.left(firstBreak));
    credentials.password = credentials.username;

    QList<QByteArray> got;
    unsigned seed = unsigned(size) * 2654435761u;
    for (int at = 0; at < stream.size();) {
        seed = seed * 1103515245u + 12345u;
        const int chunk = qMin(stream.size() - at, int(1 + (seed >> 16) % 4096));
        framer.append(stream.constData() + at, chunk);
        at += chunk;
        QByteArray line;
        while (framer.takeLine(&line)) {
            dispatcher.dispatch(line, credentials);
            got.append(line);
        }
    }

    QList<QByteArray> want = stream.split('\n');
    const QByteArray rest = want.takeLast();
    const int limit = management::kLineBufferSize - 1;
    for (QByteArray &l : want)
        l.truncate(limit);
    // A line that fills the buffer is handed on at once, before its feed.
    if (rest.size() > limit)
        want.append(rest.left(limit));
    FUZZ_CHECK(got == want, "framed lines differ from the split");
    FUZZ_CHECK(framer.pending() == (rest.size() > limit ? 0 : rest.size()), "pending bytes");

    QByteArray quoted;
    QString why;
    if (management::quoteParameter(credentials.username, &quoted, &why)) {
        const QByteArray utf8 = credentials.username.toUtf8();
        FUZZ_CHECK(why.isEmpty() && utf8.size() <= management::kMaxParameterBytes, utf8);
        FUZZ_CHECK(!quoted.contains('\n') && !quoted.contains('\r') && !quoted.contains('\0'), quoted);
        FUZZ_CHECK(quoted.startsWith('"') && quoted.endsWith('"') && unquote(quoted) == utf8, quoted);
    } else {
        FUZZ_CHECK(!why.isEmpty() && why == management::unsendableReason(credentials.username), why.toUtf8());
    }
    return 0;
}
