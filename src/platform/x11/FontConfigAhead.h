#pragma once

#include <thread>

// Loads fontconfig's configuration and font caches on a thread of its own, so that the
// program's start-up goes on meanwhile: parsing the configuration files takes several
// milliseconds, and Qt does it on the GUI thread when the first widget asks for a font.
// Once loaded, Qt's own initialisation finds the configuration in place and only lists
// the fonts. Should Qt get there first, it loads a configuration itself and one of the two
// is dropped (fontconfig installs the first one made).
class FontConfigAhead {
public:
    FontConfigAhead();
    // Waits for the loading.
    ~FontConfigAhead();
    FontConfigAhead(const FontConfigAhead&) = delete;
    FontConfigAhead& operator=(const FontConfigAhead&) = delete;

private:
    std::thread m_thread;
};
