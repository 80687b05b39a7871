#include "support/LogCapture.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/TQLogStream.h"

#include <mutex>
#include <regex>

namespace tqtest {

using ChatterLib::ChatterLibInitializer;

LogCapture::LogCapture()
{
    ChatterLibInitializer* library = ChatterLibInitializer::global();
    if (library == nullptr)
        return;
    std::lock_guard<std::mutex> lock(library->outputMutex());
    for (int slot = 1; slot <= ChatterLibInitializer::kSlotCount; ++slot) {
        if (std::ostream* stream = library->stream(slot))
            m_previous[static_cast<std::size_t>(slot)] = stream->std::ostream::rdbuf(&m_captured);
    }
}

LogCapture::~LogCapture()
{
    ChatterLibInitializer* library = ChatterLibInitializer::global();
    if (library == nullptr)
        return;
    std::lock_guard<std::mutex> lock(library->outputMutex());
    for (int slot = 1; slot <= ChatterLibInitializer::kSlotCount; ++slot) {
        if (std::ostream* stream = library->stream(slot))
            stream->std::ostream::rdbuf(m_previous[static_cast<std::size_t>(slot)]);
    }
}

std::string LogCapture::text() const
{
    return m_captured.str();
}

std::string LogCapture::withoutTimes() const
{
    static const std::regex time(R"(\]\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]: )");
    return std::regex_replace(text(), time, "][time]: ");
}

}  // namespace tqtest
