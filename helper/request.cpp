/*
 * Turns a fixed-size record into a kind and a text, checking size, kind, terminator and surrogate
 * pairs in turn. The size comes first because the later reads index the bytes without checking
 * bounds again. The request is filled in only after the last check, so a refused record leaves it
 * untouched.
 */
#include "request.h"

namespace helper {

bool decodeRequest(const QByteArray &record, Request *request, QString *error)
{
    using namespace servicerecords;
    if (std::size_t(record.size()) != kRequestSize) {
        *error = QStringLiteral("record of %1 bytes, expected %2").arg(record.size()).arg(kRequestSize);
        return false;
    }
    const auto *b = reinterpret_cast<const unsigned char *>(record.constData());
    const unsigned kind = b[kKindOffset];
    if (kind != REQUEST_START_OPENVPN && kind != REQUEST_EXECUTE) {
        *error = QStringLiteral("unknown request kind %1").arg(kind);
        return false;
    }
    QString text;
    bool terminated = false;
    for (std::size_t i = 0; i < kCommandLineUnits; ++i) {
        // Units start at odd offsets, so each is built from single bytes: 0x41 0x00 gives U+0041.
        // The last, i = 779, takes bytes 1559 and 1560, the record's end.
        const std::size_t at = kCommandLineOffset + 2 * i;
        const ushort unit = ushort(b[at] | (b[at + 1] << 8));
        if (unit == 0) {
            terminated = true;
            break;
        }
        text.append(QChar(unit));
    }
    if (!terminated) {
        *error = QStringLiteral("command line without terminator");
        return false;
    }
    // Unpaired surrogates are not text; refusing them keeps the log and the
    // parser on well-formed strings.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // Steps over the pair's low half, which would otherwise count as unpaired.
            ++i;
            continue;
        }
        if (c.isSurrogate()) {
            *error = QStringLiteral("command line is not valid UTF-16 (unpaired surrogate at %1)").arg(i);
            return false;
        }
    }
    request->kind = RequestKind(kind);
    request->commandLine = text;
    return true;
}

} // namespace helper
