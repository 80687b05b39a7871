/*
 * Builds xdotool command lines for pointer and key actions and reports success by exit code. Each
 * helper puts its whole action into one xdotool run, so no process start falls between a move and
 * its click.
 */
#include "support/XInput.h"

#include "support/ChildProcess.h"

namespace tqtest {

bool xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    return runProcess(command).exitCode == 0;
}

bool movePointer(const QPoint& to)
{
    return xdotool({"mousemove", std::to_string(to.x()), std::to_string(to.y())});
}

bool clickAt(const QPoint& at, int button)
{
    return xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click",
                    std::to_string(button)});
}

bool drag(const QPoint& from, const QPoint& to)
{
    // Integer division drops fractions: from (0, 0) to (5, 3) the half-way stop is (2, 1).
    const QPoint half((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    return xdotool({"mousemove", std::to_string(from.x()), std::to_string(from.y()), "mousedown",
                    "1", "mousemove", std::to_string(half.x()), std::to_string(half.y()),
                    "mousemove", std::to_string(to.x()), std::to_string(to.y()), "mouseup", "1"});
}

bool pressKey(const std::string& name)
{
    return xdotool({"key", name});
}

}  // namespace tqtest
