/*
 * Supplies a createDialUp that offers no dial-up layer: callers get null.
 */
#include "platform/dialup.h"

namespace platform {

std::unique_ptr<DialUp> createDialUp()
{
    return nullptr;
}

} // namespace platform
