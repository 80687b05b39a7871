#include "platform/x11/ClipboardKeeper.h"

#include "platform/process/ChildSpawn.h"
#include "platform/x11/SelectionOwnerWait.h"
#include "platform/x11/XcbDisplay.h"

#include <xcb/xcb.h>

#include <sys/wait.h>
#include <cstring>

namespace {

constexpr char kManagerSelection[] = "CLIPBOARD_MANAGER";

}  // namespace

ClipboardKeeper::ClipboardKeeper(std::vector<std::string> ownerCommand,
                                 std::chrono::milliseconds startTimeout, std::string displayName)
    : m_ownerCommand(std::move(ownerCommand)), m_startTimeout(startTimeout),
      m_displayName(std::move(displayName))
{
}

std::vector<std::string> ClipboardKeeper::defaultOwnerCommand(const std::string& displayName)
{
    std::vector<std::string> command{"xclip"};
    if (!displayName.empty())
        command.insert(command.end(), {"-display", displayName});
    command.insert(command.end(), {"-selection", "clipboard", "-t", "image/png", "-i"});
    return command;
}

bool ClipboardKeeper::managerRunning(const std::string& displayName)
{
    const XcbDisplay display(displayName);
    if (!display.isConnected())
        return false;
    xcb_connection_t* c = display.connection();
    // Only if it exists: a selection nobody has named has no owner.
    XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c,
        xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(kManagerSelection)),
                        kManagerSelection),
        nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

int ClipboardKeeper::runOwner(const std::string& contents) const
{
    // Standard input is the contents; a session of its own: it outlives this process and its
    // terminal. End of input sends the owner to the background with what it has read.
    const ChildSpawn::Started owner =
        ChildSpawn::startWithInput(m_ownerCommand, contents, true, m_startTimeout);
    if (owner.pid < 0)
        return owner.error;
    // An owner that hangs before the background is killed, not left behind.
    const int status = ChildSpawn::waitForExit(owner.pid, m_startTimeout);
    return owner.inputSent && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

bool ClipboardKeeper::startOwner(const std::string& contents) const
{
    return runOwner(contents) == 0;
}

ClipboardKeeper::HandOver ClipboardKeeper::handOver(const std::string& contents) const
{
    const SelectionOwnerWait claim(m_displayName, "CLIPBOARD");
    const int result = runOwner(contents);
    HandOver outcome;
    outcome.startError = result > 0 ? result : 0;
    outcome.held = result == 0 && claim.waitForNewOwner(m_startTimeout);
    return outcome;
}
