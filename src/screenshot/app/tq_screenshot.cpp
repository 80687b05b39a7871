#include "screenshot/app/tq_screenshot.h"

#include "screenshot/app/ProgramStartup.h"
#include "screenshot/widgets/EventLoop.h"

#include <QCoreApplication>

bool consoleCtrlHandler(ConsoleEvent event)
{
    if (event != ConsoleEvent::CtrlC && event != ConsoleEvent::Close)
        return false;
    runInEventLoop([] { QCoreApplication::exit(0); });
    return true;
}

int tq_screenshot(int argc, char** argv, bool* userTold)
{
    ProgramStartup program(argc, argv);
    *userTold = program.userTold();
    return program.run();
}
