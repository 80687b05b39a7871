#include "common/utils/SignalHandler.h"
#include "screenshot/tq_screenshot.h"

int main(int argc, char** argv)
{
    // Crashes, aborts and terminate calls from here on end in a report under the
    // hidden storage folder; so does a program body that fails.
    utils::SignalHandler::install("tq_screenshot");
    const int result = tq_screenshot(argc, argv);
    if (result != 0)
        utils::SignalHandler::dumpCircularBuffer();
    return result;
}
