#pragma once
// The OpenVPN 2.6 directives a client configuration of a VPN service may
// hold when the helper starts OpenVPN for a caller, each with what its
// arguments may be. Anything not listed is refused: OpenVPN has some 300
// directives, and every one the list does not name stays out.
#include "configreader.h"

#include <QString>

namespace helper {

// True when the directive is on the list in this form (plain or inline
// block) with arguments it accepts. Otherwise *why is
// "directive '<name>' is not allowed" or that followed by ": <reason>"; the
// name is printable ASCII (other bytes as \xNN), at most 64 characters.
bool directiveAllowed(const ConfigDirective &directive, QString *why);

} // namespace helper
