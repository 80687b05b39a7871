#pragma once

#include "screenshot/widgets/RgbImage.h"
#include "screenshot/widgets/TestProcess.h"

#include <QRect>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The real tq_screenshot on the test's X server, started as a user starts it: the runner
// waits for the overlay's first visible paint (a pixel of the root window turning into
// the overlay's grey of what it showed before) and finds the program's windows.
class ProgramRunner {
public:
    struct Window {
        std::string id;
        QRect rect;
    };

    // environment: variables set for the program only (an empty value unsets one).
    // Standard output and error go to files in folder.
    ProgramRunner(const std::string& folder,
                  const std::vector<std::pair<std::string, std::string>>& environment = {});

    // Starts the program and returns true once the pixel at probe shows the overlay.
    // The desktop pixel there must not be black (its grey would be black too).
    bool startAndWaitForFirstPaint(const QPoint& probe, std::chrono::milliseconds timeout);

    TestProcess& process() { return *m_process; }
    bool isRunning() { return m_process && m_process->isRunning(); }
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) { return m_process->waitForExit(timeout); }
    std::string standardError() const;

    // The program's viewable top-level windows with their root geometry.
    std::vector<Window> windows();

private:
    std::string m_folder;
    std::vector<std::pair<std::string, std::string>> m_environment;
    std::unique_ptr<TestProcess> m_process;
};

// One pixel of the root window, read straight from the X server (24-bit TrueColor).
std::optional<Rgb> rootPixel(const QPoint& at);

// A window manager (openbox) on the test's X server; the constructor returns once it
// has announced itself on the root window. Throws std::runtime_error otherwise.
class WindowManager {
public:
    WindowManager();

private:
    std::unique_ptr<TestProcess> m_process;
};
