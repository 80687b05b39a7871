#pragma once

#include <chrono>
#include <string>
#include <vector>

// Keeps an image on the X11 clipboard once the program has ended. X has no store of its
// own: the owner of the CLIPBOARD selection serves every paste. Where a clipboard manager
// runs (the freedesktop protocol, an owner of CLIPBOARD_MANAGER), the toolkit hands the
// contents over to it with SAVE_TARGETS when the application goes; where none runs, a
// small detached owner (xclip) is started, fed the PNG on its standard input, and serves
// it until another client takes the clipboard. Both look at the display the program runs
// on, which Qt's "-display" option may name apart from DISPLAY.
class ClipboardKeeper {
public:
    // Time the started owner has to read the image and go to the background.
    static constexpr std::chrono::milliseconds kOwnerStartTimeout{5000};

    // xclip serving the image on the display (empty: the one DISPLAY names).
    static std::vector<std::string> defaultOwnerCommand(const std::string& displayName = {});

    // ownerCommand: the argument list of the owner; it reads the image on standard input
    // and serves it as image/png. Started without a shell.
    explicit ClipboardKeeper(std::vector<std::string> ownerCommand = defaultOwnerCommand(),
                             std::chrono::milliseconds startTimeout = kOwnerStartTimeout);

    // True when the X display (empty: DISPLAY's) has a clipboard manager (an owner of
    // CLIPBOARD_MANAGER).
    static bool managerRunning(const std::string& displayName = {});

    // Starts the owner in a session of its own, with the user's environment
    // (OriginalEnvironment), writes png to its standard input and
    // waits until it has gone to the background. True when it took the whole image and
    // reported success.
    bool startOwner(const std::string& png) const;

private:
    std::vector<std::string> m_ownerCommand;
    std::chrono::milliseconds m_startTimeout;
};
