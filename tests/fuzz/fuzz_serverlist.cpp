// fuzz-links: vorlen_servers
// The server-list reader against Qt's own: the same verdict for every
// document, and for an accepted one the same texts in every record.
#include "fuzzsupport.h"
#include "servers/serverlistparser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// Keys of each top-level element object, in document order, with the count
// of members; only called on a document Qt accepted, so the scan needs no
// error handling. Keys are decoded by Qt itself.
struct Members
{
    int count = 0;
    QHash<QString, int> seen;
};

QVector<Members> elementMembers(const QByteArray &json)
{
    QVector<Members> out;
    int depth = 0;
    const char *p = json.constData();
    const char *end = p + json.size();
    const char *stringStart = nullptr;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            stringStart = p++;
            while (*p != '"')
                p += *p == '\\' ? 2 : 1;
            ++p;
            if (depth != 2)
                continue;
            const char *q = p;
            while (q < end && (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r'))
                ++q;
            if (q < end && *q == ':') {
                const QByteArray raw = "[" + QByteArray(stringStart, int(p - stringStart)) + "]";
                const QString key = QJsonDocument::fromJson(raw).array().at(0).toString();
                ++out.last().count;
                ++out.last().seen[key];
            }
            continue;
        }
        if (c == '[' || c == '{') {
            ++depth;
            if (depth == 2 && c == '{')
                out.append(Members());
        } else if (c == ']' || c == '}') {
            --depth;
        }
        ++p;
    }
    return out;
}

// Qt 5.15 sorts an object's members with an unstable sort before it drops
// duplicates: up to 16 members the last duplicate wins, past that any one
// of them may. Only a value Qt determines is compared.
bool determined(const Members &m, const QString &key)
{
    return m.count <= 16 || m.seen.value(key) <= 1;
}

// A backslash before a non-ASCII byte: Qt garbles such an escape, the
// reader refuses the document on purpose.
bool escapesHighByte(const QByteArray &json)
{
    for (int i = 1; i < json.size(); ++i) {
        if (static_cast<unsigned char>(json.at(i)) < 0x80)
            continue;
        int backslashes = 0;
        while (i - 1 - backslashes >= 0 && json.at(i - 1 - backslashes) == '\\')
            ++backslashes;
        if (backslashes % 2)
            return true;
    }
    return false;
}

QByteArray describe(const QString &field, const QString &ours, const QString &qt)
{
    return (field + QStringLiteral(": ours \"") + ours + QStringLiteral("\" Qt \"") + qt + QStringLiteral("\"")).toUtf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json = fuzz::input(data, size);
    QVector<ServerInfo *> records;
    const ServerListParser::Result result = ServerListParser::parse(json, &records);

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    ServerListParser::Result expected = ServerListParser::Result::NotAnArray;
    if (error.error == QJsonParseError::NoError && doc.isArray()) {
        expected = ServerListParser::Result::Accepted;
        for (const QJsonValue &v : doc.array()) {
            if (!v.isObject())
                expected = ServerListParser::Result::NonObject;
        }
    }
    if (expected != ServerListParser::Result::NotAnArray && escapesHighByte(json))
        expected = ServerListParser::Result::NotAnArray;
    FUZZ_CHECK(result == expected, QByteArray("verdict ours ") + QByteArray::number(int(result)) + " Qt "
                                       + QByteArray::number(int(expected)) + " (" + error.errorString().toUtf8() + ")");
    if (result != ServerListParser::Result::Accepted) {
        FUZZ_CHECK(records.isEmpty(), "records appended on refusal");
        return 0;
    }
    const QJsonArray array = doc.array();
    FUZZ_CHECK(records.size() == array.size(), "record count");
    const QVector<Members> members = elementMembers(json);
    FUZZ_CHECK(members.size() == array.size(), "member scan");
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject o = array.at(i).toObject();
        const ServerInfo &s = *records.at(i);
        auto same = [&](const char *key, const QString &ours) {
            const QString k = QLatin1String(key);
            if (!determined(members.at(i), k))
                return;
            const QString qt = o.value(k).toString();
            FUZZ_CHECK(ours == qt, describe(k, ours, qt));
        };
        same("hostname", s.hostname);
        same("name", s.name);
        same("ipaddress", s.ipaddress);
        same("location", s.location);
        same("region", s.region);
        same("countryName", s.countryName);
        same("countryCode", s.countryCode);
        if (determined(members.at(i), QStringLiteral("topology")))
            FUZZ_CHECK(s.topologies == ServerInfo::topologyBits(o.value(QLatin1String("topology")).toString()), "topology");
        if (determined(members.at(i), QStringLiteral("protocol")))
            FUZZ_CHECK(s.protocols == ServerInfo::protocolBits(o.value(QLatin1String("protocol")).toString()), "protocol");
    }
    qDeleteAll(records);
    return 0;
}
