/*
 * Fixed answer for Windows: updates arrive as an installer to run.
 */
#include "platform/updatechannel.h"

namespace platform {

bool startsDownloadedInstaller()
{
    return true;
}

} // namespace platform
