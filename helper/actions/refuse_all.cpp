#include "../commandgrammar.h"
#include "../log.h"

namespace helper {

// No command is mapped to the system yet: refuse every one rather than guess.
bool executeParsed(const ParsedCommand &command, int *exitCode)
{
    Q_UNUSED(exitCode)
    logLine(QStringLiteral("refused: command kind %1 is not mapped on this system").arg(int(command.kind)));
    return false;
}

} // namespace helper
