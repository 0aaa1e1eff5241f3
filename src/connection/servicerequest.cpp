#include "connection/servicerequest.h"

bool ServiceRequest::encode(QByteArray *record) const
{
    using namespace servicerecords;
    if (std::size_t(commandLine.size()) > kMaxCommandLineUnits || commandLine.contains(QChar(0)))
        return false;
    QByteArray r(int(kRequestSize), '\0');
    r[int(kKindOffset)] = char(kind);
    // Written byte by byte: the text starts at the odd offset 1.
    int at = int(kCommandLineOffset);
    for (const QChar c : commandLine) {
        const ushort u = c.unicode();
        r[at++] = char(u & 0xff);
        r[at++] = char(u >> 8);
    }
    // The terminator and the rest are already zero.
    *record = r;
    return true;
}

bool ServiceReply::decode(const QByteArray &record, ServiceReply *reply)
{
    if (std::size_t(record.size()) != servicerecords::kReplySize)
        return false;
    const auto *b = reinterpret_cast<const unsigned char *>(record.constData());
    reply->executed = servicerecords::replyExecuted(b);
    reply->exitCode = servicerecords::replyExitCode(b);
    return true;
}
