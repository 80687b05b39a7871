#pragma once

#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

#include <QSize>

#include <memory>
#include <string>

namespace tqtest {

// A stand-in for the desktop portal's screenshots (stand_in_portal.py beside this file) on
// a private session bus: it serves org.freedesktop.portal.Screenshot and its request
// objects as the installed interface descriptions lay them out, and answers each request
// as its mode says. Its answer's image is noise of a known pattern, as large as given,
// written into `folder` (the temporary folder of the program under test) for each request;
// reference() is the same image, kept apart. Ended when the object goes. Throws
// std::runtime_error when it does not come up.
class StandInPortal {
public:
    enum class Mode { Answer, Refuse, Cancel, Silent, BadFile, MissingFile, NoScreenshot };

    struct Options {
        Mode mode = Mode::Answer;
        QSize size{640, 480};
        // Where the answers' files go; must exist.
        std::string folder;
    };

    StandInPortal(const PrivateSessionBus& bus, const Options& options);
    ~StandInPortal();
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    // The PNG every answer in Mode::Answer is equal to.
    const std::string& reference() const { return m_reference; }
    // Its log: a line "call '<parent window>' [(option, value), ...]" per request, a line
    // "closed <request path>" per request closed.
    std::string log() const { return m_process->output(); }
    std::string errors() const { return m_process->errors(); }

private:
    TempDir m_dir{"tq-portal"};
    std::string m_reference;
    std::unique_ptr<ChildProcess> m_process;
};

}  // namespace tqtest
