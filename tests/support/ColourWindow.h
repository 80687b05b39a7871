#pragma once

#include "support/ChildProcess.h"

#include <QRect>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace tqtest {

// A window of known solid colour stripes (red, green, blue, white, (200,150,50),
// (30,60,90), (128,128,128), yellow, left to right) at a fixed place, drawn by a program of
// its own. The constructor returns once the stripes are on screen.
class ColourWindow {
public:
    // Throws std::runtime_error when the window does not appear.
    explicit ColourWindow(const QRect& rect, const std::string& wmName = "colour pattern",
                          const std::string& netWmName = {});

    const QRect& rect() const { return m_rect; }
    const std::string& windowId() const { return m_id; }

private:
    QRect m_rect;
    QTemporaryDir m_dir;
    std::unique_ptr<tqtest::ChildProcess> m_process;
    std::string m_id;
};

}  // namespace tqtest
