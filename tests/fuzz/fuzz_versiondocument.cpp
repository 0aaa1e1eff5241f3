// fuzz-links: vorlen_configs vorlen_updates
// The version document as any server (or one in the path) may send it: the
// reader refuses what is past its limits before a tree is built, and the
// program version it yields is offered as newer only when it is a plain
// decimal number.
#include "configs/versiondocument.h"
#include "fuzzsupport.h"
#include "updates/versionnumber.h"

namespace {

bool plainDecimal(const QString &text)
{
    const QString t = text.trimmed();
    int digits = 0, points = 0;
    for (const QChar c : t) {
        if (c == QLatin1Char('.'))
            ++points;
        else if (c.isDigit() && c.unicode() < 0x80)
            ++digits;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzz::input(data, size);
    VersionDocument::Fields fields;
    QString why;
    const bool ok = VersionDocument::read(body, &fields, &why);
    FUZZ_CHECK(ok == why.isEmpty(), why.toUtf8());
    if (ok)
        FUZZ_CHECK(body.size() <= VersionDocument::kMaxBytes, body.left(200));
    for (const QString &v : {fields.appVersion, fields.version}) {
        if (VersionNumber::isNewer(v, QStringLiteral("1.12")))
            FUZZ_CHECK(plainDecimal(v), v.toUtf8());
    }
    // The comparison on its own, with the input as the candidate text.
    const QString text = QString::fromUtf8(body.left(64));
    if (VersionNumber::isNewer(text, QStringLiteral("1.12")))
        FUZZ_CHECK(plainDecimal(text), text.toUtf8());
    return 0;
}
