/*
 * Routes each parsed command to its action, and resets name servers and firewall rules either for
 * recovery or for removal.
 */
#include "actions.h"
#include "../commandgrammar.h"
#include "../log.h"

namespace helper {

bool executeParsed(const ParsedCommand &command, int *exitCode)
{
    switch (command.kind) {
    case ParsedCommand::RouteDeleteDefault:
        return deleteDefaultRoutes(exitCode);
    case ParsedCommand::RouteAddDefault:
        return addDefaultRoute(command.gateway, exitCode);
    case ParsedCommand::SetNameServers:
        return setLinkNameServers(command.interfaceName, command.nameServers, exitCode);
    case ParsedCommand::FirewallAddRule:
        return addFirewallRule(command, exitCode);
    case ParsedCommand::FirewallDeleteRule:
        return deleteFirewallRules(command, exitCode);
    case ParsedCommand::Invalid:
        break;
    }
    // Only an invalid command gets here; exitCode stays unwritten.
    logLine(QStringLiteral("refused: ") + command.error);
    return false;
}

void recoverSystemState()
{
    recoverNameServers();
    // Loads the saved rules only if the kernel's table is gone.
    recoverFirewallRules();
}

void undoSystemChanges()
{
    recoverNameServers();
    // Also removes the saved rules, so a later recovery finds none to load.
    dropFirewallRules();
}

} // namespace helper
