#pragma once

#include <chrono>
#include <string>
#include <vector>

// Puts contents on the X11 clipboard through a small detached owner (xclip) that serves
// them until another client takes the clipboard, after this program has ended too: X has no
// store of its own, the owner of the CLIPBOARD selection serves every paste. The copied text
// goes this way, and so does an image the program copied, at its end, where no clipboard
// manager runs (the freedesktop protocol, an owner of CLIPBOARD_MANAGER: there the toolkit
// hands the contents over with SAVE_TARGETS). Both look at the display the program runs on,
// which Qt's "-display" option may name apart from DISPLAY.
class ClipboardKeeper {
public:
    // Time the started owner has to read the contents and go to the background, and then
    // for its claim on the clipboard to reach the display.
    static constexpr std::chrono::milliseconds kOwnerStartTimeout{5000};

    // What a hand-over came to.
    struct HandOver {
        // The owner has taken the whole contents and holds the clipboard.
        bool held = false;
        // The system's reason when the owner could not be started, else 0.
        int startError = 0;
    };

    // xclip serving a PNG image on the display (empty: the one DISPLAY names).
    static std::vector<std::string> defaultOwnerCommand(const std::string& displayName = {});

    // ownerCommand: the argument list of the owner; it reads the contents on standard input
    // and serves them. Started without a shell. displayName: the display it serves
    // (empty: DISPLAY's).
    explicit ClipboardKeeper(std::vector<std::string> ownerCommand = defaultOwnerCommand(),
                             std::chrono::milliseconds startTimeout = kOwnerStartTimeout,
                             std::string displayName = {});

    // True when the X display (empty: DISPLAY's) has a clipboard manager (an owner of
    // CLIPBOARD_MANAGER).
    static bool managerRunning(const std::string& displayName = {});

    // Starts the owner in a session of its own, with the user's environment
    // (OriginalEnvironment), writes the contents to its standard input and
    // waits until it has gone to the background. True when it took them all and
    // reported success.
    bool startOwner(const std::string& contents) const;

    // startOwner, then waits until the owner's claim on the clipboard has reached the
    // display: it comes from the owner's background part, after startOwner returns, and a
    // paste before it would still get the old contents.
    HandOver handOver(const std::string& contents) const;

private:
    // 0 when the owner took the contents and went to the background; the start's reason when
    // it could not be started; -1 when it failed otherwise.
    int runOwner(const std::string& contents) const;

    std::vector<std::string> m_ownerCommand;
    std::chrono::milliseconds m_startTimeout;
    std::string m_displayName;
};
