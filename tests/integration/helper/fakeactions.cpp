// Mappings for the daemon tests: nothing touches the system; the exit code
// tells which parsed command arrived, so the tests see the whole path from
// record to reply.
#include "commandgrammar.h"
#include "polkitauth.h"

namespace helper {

bool executeParsed(const ParsedCommand &command, int *exitCode)
{
    if (command.kind == ParsedCommand::RouteAddDefault && command.gateway == QLatin1String("10.9.8.7")) {
        *exitCode = -3;
        return true;
    }
    *exitCode = 40 + int(command.kind);
    return true;
}

// Nothing was changed, so nothing to put right.
void recoverSystemState()
{
}

void undoSystemChanges()
{
}

// No polkit here: only root and the group are served.
PolkitVerdict polkitAuthorizes(pid_t, uid_t)
{
    return PolkitVerdict::NotAllowed;
}

} // namespace helper
