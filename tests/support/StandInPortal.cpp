/*
 * Starts the portal script as a child process on a private bus and holds the constructor until the
 * script's output shows it is serving. Later calls only read what the child has printed so far.
 */
#include "support/StandInPortal.h"

#include "support/Wait.h"

#include <stdexcept>

namespace tqtest {

namespace {

constexpr std::chrono::milliseconds kStartTimeout{15000};
const char kScript[] = TQ_SOURCE_DIR "/tests/support/stand_in_portal.py";

// These words are the script's --mode values, so a new Mode needs a case here and the same word
// there; without a case it would run as "answer".
const char* modeName(StandInPortal::Mode mode)
{
    switch (mode) {
    case StandInPortal::Mode::Answer: return "answer";
    case StandInPortal::Mode::Refuse: return "refuse";
    case StandInPortal::Mode::Cancel: return "cancel";
    case StandInPortal::Mode::Silent: return "silent";
    case StandInPortal::Mode::BadFile: return "bad-file";
    case StandInPortal::Mode::MissingFile: return "missing-file";
    case StandInPortal::Mode::NoScreenshot: return "no-screenshot";
    }
    return "answer";
}

}  // namespace

StandInPortal::StandInPortal(const PrivateSessionBus& bus, const Options& options)
    : m_reference(m_dir.file("reference.png"))
{
    const std::string size =
        std::to_string(options.size.width()) + "x" + std::to_string(options.size.height());
    ProcessOptions process;
    process.environment = bus.environment();
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{TQ_PYTHON, kScript, "--mode", modeName(options.mode), "--folder",
                                 options.folder, "--size", size, "--reference", m_reference},
        process);
    // The wait also ends when the child exits, so a script that fails at once is reported without
    // using up the 15 seconds.
    const bool ready = waitUntil(
        [&] { return log().find("ready\n") != std::string::npos || !m_process->isRunning(); },
        kStartTimeout, std::chrono::milliseconds(10));
    // A true wait may mean only that the child ended, so the log is searched again.
    if (!ready || log().find("ready\n") == std::string::npos)
        throw std::runtime_error("StandInPortal: did not come up: " + errors());
}

StandInPortal::~StandInPortal() = default;

}  // namespace tqtest
