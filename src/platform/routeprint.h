#pragma once
#include <QByteArray>

namespace platform {

// The output of `route print 0*`: the rows of the routes whose destination
// starts with 0, as the route tool prints them. The kill switch parses it
// line by line. Windows runs the route tool (waiting in a local event loop);
// Linux renders the kernel's IPv4 default routes as the same rows:
// "0.0.0.0 0.0.0.0 <gateway> <interface address> <metric>".
// Empty when nothing could be read.
QByteArray routePrintDefaults();

} // namespace platform
