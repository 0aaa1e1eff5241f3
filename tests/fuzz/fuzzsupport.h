#pragma once
// Shared by the fuzz targets: the input as Qt types, and a check that
// aborts (which libFuzzer reports as a crash, with the input saved).
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The input bytes, copied (a parser must not rely on data past the end).
QByteArray input(const uint8_t *data, size_t size);

// The input read as UTF-16 code units (little-endian pairs; an odd last
// byte is dropped), for parsers that take QString.
QString utf16(const uint8_t *data, size_t size);

// A dotted-quad IPv4 address and nothing else.
bool isIPv4(const QString &text);

[[noreturn]] void fail(const char *what, const QByteArray &detail = QByteArray());

} // namespace fuzz

#define FUZZ_CHECK(cond, detail)                                         \
    do {                                                                 \
        if (!(cond))                                                     \
            ::fuzz::fail(#cond " at " __FILE__, (detail));               \
    } while (false)
