/*
 * Turns raw fuzz bytes into Qt types and aborts the process when a check fails. A message handler,
 * installed before main() by a static initializer, drops every Qt message but a fatal one, which
 * it prints before aborting.
 */
#include "fuzzsupport.h"

#include <QtGlobal>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Parsers log what they refuse; at a million inputs a second that is noise.
void dropMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        std::abort();
    }
}

const bool installed = [] {
    qInstallMessageHandler(dropMessages);
    return true;
}();

} // namespace

namespace fuzz {

QByteArray input(const uint8_t *data, size_t size)
{
    (void)installed;
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

QString utf16(const uint8_t *data, size_t size)
{
    (void)installed;
    QString s;
    s.resize(int(size / 2));
    // Five bytes give a size of 2: bytes 0 to 3 are read, byte 4 is not.
    for (int i = 0; i < s.size(); ++i)
        s[i] = QChar(ushort(data[2 * i] | (data[2 * i + 1] << 8)));
    return s;
}

bool isIPv4(const QString &text)
{
    const QByteArray latin1 = text.toLatin1();
    in_addr a;
    return !latin1.contains('\0') && ::inet_pton(AF_INET, latin1.constData(), &a) == 1;
}

void fail(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.constData());
    std::abort();
}

} // namespace fuzz
