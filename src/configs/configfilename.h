#pragma once
#include "ovpnconfig.h"

// Configuration file names: "<hostname> [words] <Topology> <UDP|TCP> <port>.ovpn".
// The topology and transport words are those of settings/codes.h. The
// hostname is not empty and the port is 1-65535 in plain digits, so a
// broken package is refused as a whole instead of listing a server without
// a name or a port no socket has.
namespace ConfigFileName {

// Fills topology, transport, hostname and port; false (config untouched,
// *why saying what does not follow the scheme) otherwise.
bool parse(const QString &name, OVPNConfig &config, QString *why = nullptr);

} // namespace ConfigFileName
