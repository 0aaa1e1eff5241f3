/*
 * Reports that on Linux the program starts no downloaded installer.
 */
#include "platform/updatechannel.h"

namespace platform {

bool startsDownloadedInstaller()
{
    return false;
}

} // namespace platform
