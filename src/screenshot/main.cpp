#include "common/utils/SignalHandler.h"
#include "platform/BrokenPipe.h"
#include "screenshot/tq_screenshot.h"

#include <utility>

int main(int argc, char** argv)
{
    // A standard output whose reader has gone makes the check-in and the console log
    // lines fail; they report it and the program goes on.
    ignoreBrokenPipe();
    // Crashes, aborts and terminate calls from here on end in a report under the
    // hidden storage folder; so does a program body that fails. The modules' debug
    // information is read once the overlay is up (a report before reads it itself).
    utils::CrashReporterOptions options;
    options.readSymbolsAtInstall = false;
    utils::SignalHandler::install("tq_screenshot", std::move(options));
    bool userTold = false;
    const int result = tq_screenshot(argc, argv, &userTold);
    if (result != 0 && !userTold)
        utils::SignalHandler::dumpCircularBuffer();
    return result;
}
