#include "common/utils/SignalHandler.h"
#include "platform/BrokenPipe.h"
#include "platform/DescriptorLimit.h"
#include "screenshot/tq_screenshot.h"

#include <utility>

int main(int argc, char** argv)
{
    // A standard output whose reader has gone makes the check-in and the console log
    // lines fail; they report it and the program goes on.
    ignoreBrokenPipe();
    // Descriptors up to the hard limit, before anything opens one: however many the hub
    // link's peers hold, the capture path finds its own. Where it cannot be raised the
    // transport's own limits still leave most of the default free.
    raiseDescriptorLimit();
    // Crashes, aborts and terminate calls from here on end in a report under the
    // hidden storage folder; so does a program body that fails. The modules' debug
    // information is read once the overlay is up (a report before reads it itself).
    utils::CrashReporterOptions options;
    options.readSymbolsAtInstall = false;
    utils::SignalHandler::install("tq_screenshot", std::move(options));
    const int result = tq_screenshot(argc, argv);
    if (result != 0)
        utils::SignalHandler::dumpCircularBuffer();
    return result;
}
