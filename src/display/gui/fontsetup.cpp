#include "display/gui/fontsetup.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

display::FontSetup::FontSetup()
{
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread: Qt loads it when it needs it, as without this.
    }
}

display::FontSetup::~FontSetup()
{
    if (m_thread.joinable())
        m_thread.join();
}
