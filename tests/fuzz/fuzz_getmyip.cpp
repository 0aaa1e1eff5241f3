// fuzz-links: vorlen_status
// The address lookup service's reply: a text exactly when the body is a
// JSON object, the "ip" member's text when that is a string.
#include "fuzzsupport.h"
#include "status/getmyip.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzz::input(data, size);
    const QString ip = GetMyIp::parseAnswer(body);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    const bool object = error.error == QJsonParseError::NoError && doc.isObject();
    FUZZ_CHECK(ip.isNull() == !object, body);
    if (object)
        FUZZ_CHECK(ip == doc.object().value(QLatin1String("ip")).toString(), body);
    return 0;
}
