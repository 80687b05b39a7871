#include "common/chatter_lib/SetLogEncryptMode.h"

#include "common/chatter_lib/ChatterLibInitializer.h"

#include <boost/throw_exception.hpp>

#include <stdexcept>
#include <string>

void setLogEncryptMode(int mode)
{
    ChatterLib::ChatterLibInitializer* library = ChatterLib::ChatterLibInitializer::global();
    if (library) {
        library->SetEncryptMode(static_cast<ChatterLib::EncryptMode>(mode));
        return;
    }
    // Without the library there is nothing to switch, but a bad mode is still refused.
    if (mode < ChatterLib::DefaultEncrypted || mode > ChatterLib::EncryptNone)
        BOOST_THROW_EXCEPTION(std::logic_error("unhandled mode: " + std::to_string(mode)));
}
