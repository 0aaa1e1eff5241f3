#pragma once
// Callers outside the helper's group: the desktop's convention for network
// control (NetworkManager, systemd) is that the user at the local, active
// session may, through polkit. The action's defaults (allow_active=yes, no
// for inactive and remote sessions) are in packaging/; an administrator can
// change them with polkit rules.
#include <sys/types.h>

namespace helper {

constexpr char kPolkitAction[] = "example.vorlenvpn.helper.use";

// Whether polkit grants kPolkitAction, without asking anyone, to the process
// pid of uid that connected. The process is named to polkit by pid, start
// time and uid, and must still belong to uid, so a pid taken over by another
// process does not inherit an answer. Not allowed when polkit is missing or
// says no; late when it does not answer in time. Only allowed serves.
enum class PolkitVerdict { Allowed, NotAllowed, Late };
PolkitVerdict polkitAuthorizes(pid_t pid, uid_t uid);

} // namespace helper
