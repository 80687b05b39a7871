#include "support/LogCapture.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/TQLogStream.h"

#include <mutex>
#include <regex>

namespace tqtest {

using ChatterLib::ChatterLibInitializer;

LogCapture::LogCapture()
{
    redirect(true);
}

LogCapture::~LogCapture()
{
    redirect(false);
}

void LogCapture::redirect(bool capture)
{
    ChatterLibInitializer* library = ChatterLibInitializer::global();
    if (library == nullptr)
        return;
    std::lock_guard<std::mutex> lock(library->outputMutex());
    for (int slot = 1; slot <= ChatterLibInitializer::kSlotCount; ++slot) {
        std::ostream* stream = library->stream(slot);
        if (stream == nullptr)
            continue;
        std::streambuf*& previous = m_previous[static_cast<std::size_t>(slot)];
        if (capture)
            previous = stream->std::ostream::rdbuf(&m_captured);
        else
            stream->std::ostream::rdbuf(previous);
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
