/*
 * While a capture lives, the stream buffers behind the library's output slots are swapped for one
 * shared string buffer. The constructor and the destructor run the same loop over the slots, once
 * to save and replace each buffer and once to put the saved one back. text() hands out the
 * collected string, and withoutTimes() masks the header times in it so that the output of two runs
 * can be compared.
 */
#include "support/LogCapture.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/TQLogStream.h"

#include <cctype>
#include <mutex>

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
    // Held for the whole loop, so code that writes under this mutex never meets a half-switched
    // set of slots.
    std::lock_guard<std::mutex> lock(library->outputMutex());
    for (int slot = 1; slot <= ChatterLibInitializer::kSlotCount; ++slot) {
        std::ostream* stream = library->stream(slot);
        if (stream == nullptr)
            continue;
        // Slots count from 1, so entry 0 stays unused and kSlotCount must not exceed 7.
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

namespace {

// Whether "][YYYY-MM-DD HH:MM:SS]: " starts at `at`.
bool headerTimeAt(const std::string& text, std::size_t at)
{
    static const char kShape[] = "][0000-00-00 00:00:00]: ";
    const std::size_t length = sizeof kShape - 1;
    // The caller keeps at below text.size(), so this unsigned subtraction cannot wrap.
    if (text.size() - at < length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[at + i];
        // A '0' in the shape accepts any digit, so month 99 passes too; other characters must
        // match exactly.
        if (kShape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(c)) : c != kShape[i])
            return false;
    }
    return true;
}

}  // namespace

std::string LogCapture::withoutTimes() const
{
    static const std::string kTime = "][time]: ";
    const std::size_t kHeaderLength = sizeof "][0000-00-00 00:00:00]: " - 1;
    const std::string captured = text();
    std::string result;
    for (std::size_t at = 0; at < captured.size();) {
        if (headerTimeAt(captured, at)) {
            result += kTime;
            at += kHeaderLength;
        } else {
            result += captured[at++];
        }
    }
    return result;
}

}  // namespace tqtest
