#pragma once

#include "platform/grab/DesktopGrabber.h"
#include "platform/process/ConsoleControl.h"
#include "platform/process/InstanceLock.h"
#include "platform/x11/FontConfigAhead.h"
#include "platform/x11/XcbDisplay.h"
#include "screenshot/app/PaintThreadPool.h"
#include "screenshot/app/ReelApplication.h"
#include "screenshot/app/msg_thd.h"
#include "screenshot/overlay/Manager.h"

#include <memory>
#include <optional>
#include <string>

// The program from its start to its end. The constructor takes the steps of the start in
// their order, each where what it needs is there and before what needs it; when a step
// cannot be taken the start ends there. run() then runs the event loop (unless the start
// ended early) and ends the program. The members are in the order of the steps, so that
// they go in the reverse order.
class ProgramStartup {
public:
    // argc and argv: the command line, which Qt reads and keeps for the program's life.
    ProgramStartup(int argc, char** argv);
    ProgramStartup(const ProgramStartup&) = delete;
    ProgramStartup& operator=(const ProgramStartup&) = delete;

    // Whether the start ended early with a line of its own that told the user why (no
    // fault of the program's, so no ring dump is written for it).
    bool userTold() const { return m_userTold; }
    // The event loop, then the end. Returns the program's exit code (that of the early end
    // when the start ended before the event loop).
    int run();

private:
    bool takeTheDisplay();
    bool startPaintThreads();
    bool startTheDesktopGrab();
    void readFontsAhead();
    bool startApplication();
    void prepareTheWidgets();
    void startHubMessaging();
    bool showTheOverlay();
    bool registerWithTheHub();
    bool stop(int exitCode, bool userTold = false);
    int end(int result);

    int m_argc;
    char** m_argv;
    const std::string m_displayName;
    InstanceLock m_instance;
    PaintThreadPool::Started m_paintThreads;
    std::unique_ptr<XcbDisplay> m_sessionDisplay;
    std::unique_ptr<DesktopGrabber> m_grabber;
    std::optional<FontConfigAhead> m_fontsAhead;
    std::unique_ptr<ReelApplication> m_application;
    std::unique_ptr<msg_thd> m_hubMessaging;
    std::optional<ConsoleControl> m_consoleControl;
    std::unique_ptr<Manager> m_manager;
    std::optional<int> m_earlyEnd;
    bool m_userTold = false;
};
