#include "common/utils/SignalHandler.h"
#include "platform/process/BrokenPipe.h"
#include "platform/process/DescriptorLimit.h"
#include "platform/x11/DesktopSession.h"
#include "platform/x11/XcbDisplay.h"
#include "platform/x11/XcbDisplayCheck.h"
#include "screenshot/app/tq_screenshot.h"

#include <cstdio>
#include <string>
#include <utility>

namespace {

// The exit code when the program cannot run at all here (no display to work on).
constexpr int kCannotRun = 1;

}  // namespace

int main(int argc, char** argv)
{
    // A peer that has gone makes a write fail instead of ending the program: a display
    // whose server closes the connection at once gets the line below, and a standard
    // output whose reader has gone makes the check-in and the console log lines fail,
    // which they report before the program goes on.
    ignoreBrokenPipe();
    // Without an X display there is nothing to capture, and Qt would end the process by
    // aborting it (a crash report for what is no crash): one line says which display was
    // tried, before anything starts.
    const std::string displayProblem = xcbDisplayProblem(XcbDisplay::nameFromArguments(argc, argv));
    if (!displayProblem.empty()) {
        // On a Wayland session the program's windows need the compositor's XWayland.
        if (DesktopSession::waylandDisplaySet())
            std::fprintf(stderr, "%s\n", DesktopSession::noXServerLine().c_str());
        else
            std::fprintf(stderr, "tq_screenshot: %s; tq_screenshot needs an X11 session\n",
                         displayProblem.c_str());
        return kCannotRun;
    }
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
    bool userTold = false;
    const int result = tq_screenshot(argc, argv, &userTold);
    if (result != 0 && !userTold)
        utils::SignalHandler::dumpCircularBuffer();
    return result;
}
