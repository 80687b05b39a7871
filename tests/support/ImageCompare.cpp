/*
 * Runs ImageMagick's import and compare as child processes and turns their exit codes and error
 * output into plain results.
 */
#include "support/ImageCompare.h"

#include "support/ChildProcess.h"

namespace tqtest {

bool captureScreen(const std::string& path, const std::string& area)
{
    std::vector<std::string> command = {"import", "-window", "root"};
    // +repage drops the canvas offset that -crop leaves behind.
    if (!area.empty())
        command.insert(command.end(), {"-crop", area, "+repage"});
    command.push_back(path);
    return runProcess(command).exitCode == 0;
}

long differingPixels(const std::string& a, const std::string& b, const std::string& area)
{
    const std::string suffix = area.empty() ? std::string() : "[" + area + "]";
    // compare's own exit code is 1 when the images differ; the count is what matters.
    const ProcessResult result =
        runProcess({"compare", "-metric", "AE", a + suffix, b + suffix, "null:"});
    // A compare that could not be started has exit code -1 and ends here too.
    if (result.exitCode != 0 && result.exitCode != 1)
        return -1;
    try {
        // compare prints the metric on standard error; stol throws when no number leads the text.
        return std::stol(result.err);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace tqtest
