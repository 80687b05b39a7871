#pragma once

#include "screenshot/widgets/TestProcess.h"

#include <memory>
#include <string>

// The openbox window manager on the display named by DISPLAY, for one test: ready once
// it has announced itself on the root window (_NET_SUPPORTING_WM_CHECK), ended when the
// object goes.
class OpenboxSession {
public:
    // configurationFile: an rc.xml of the test's own (what it leaves out keeps openbox's
    // defaults); empty: the stock configuration. Throws std::runtime_error when openbox
    // cannot start or does not announce itself.
    explicit OpenboxSession(const std::string& configurationFile = {});
    ~OpenboxSession();
    OpenboxSession(const OpenboxSession&) = delete;
    OpenboxSession& operator=(const OpenboxSession&) = delete;

private:
    std::unique_ptr<TestProcess> m_process;
};
