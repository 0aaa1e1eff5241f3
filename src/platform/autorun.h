#pragma once
#include <QString>

namespace platform {

// Adds (enabled) or removes the per-user entry that starts programPath at
// log-in: the "VorlenVPN" value of the HKCU Run key on Windows, the XDG
// autostart entry VorlenVPN.desktop on Linux. Returns whether the entry now
// matches the request.
bool applyAutorun(bool enabled, const QString &programPath);

// The command line the entry holds for programPath, quoted for the system
// that reads it back; empty when programPath cannot be expressed safely.
QString autorunCommand(const QString &programPath);

} // namespace platform
