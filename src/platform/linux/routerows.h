#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

namespace platform {

// The route tool's table for the IPv4 default routes in procNetRoute (the
// text of /proc/net/route); interfaceAddresses maps a link name to its first
// IPv4 address. Every column stays separated by blanks whatever its width.
QByteArray renderRoutePrint(const QByteArray &procNetRoute, const QHash<QString, QString> &interfaceAddresses);

} // namespace platform
