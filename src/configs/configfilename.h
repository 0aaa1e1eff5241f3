#pragma once
#include "ovpnconfig.h"

// Configuration file names: "<hostname> [words] <Topology> <UDP|TCP> <port>.ovpn".
// The topology and transport words are those of settings/codes.h.
namespace ConfigFileName {

// Fills topology, transport, hostname and port; false (config untouched)
// when the name does not follow the scheme.
bool parse(const QString &name, OVPNConfig &config);

} // namespace ConfigFileName
