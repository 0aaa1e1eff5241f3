#pragma once
#include <thread>

namespace display {

// fontconfig reads its configuration files and font caches once per
// process, 10-20 ms. Qt has it done on the GUI thread when the first widget
// asks for the application's font; started here, before the application
// object is built, it runs meanwhile on a thread of its own, and Qt finds it
// done. fontconfig is thread-safe: if Qt asks first, both load and one
// result is kept. The thread is joined on destruction.
class FontSetup
{
public:
    FontSetup();
    ~FontSetup();
    FontSetup(const FontSetup &) = delete;
    FontSetup &operator=(const FontSetup &) = delete;

private:
    std::thread m_thread;
};

} // namespace display
