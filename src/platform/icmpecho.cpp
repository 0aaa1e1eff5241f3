#include "platform/icmpecho.h"

namespace platform {

QByteArray icmpEchoPayload()
{
    QByteArray data(ICMP_ECHO_PAYLOAD_SIZE, '\0');
    static const char text[] = "Data Buffer";   // 11 characters and the NUL
    memcpy(data.data(), text, sizeof text);
    return data;
}

} // namespace platform
