/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it as a child process
 * and polls the child's output for the address. The constructor either returns with a complete
 * address or throws with what the daemon wrote to its error output.
 */
#include "support/PrivateSessionBus.h"

#include "support/Wait.h"

#include <fstream>
#include <stdexcept>

namespace tqtest {

namespace {

// A session bus that anyone of the machine's users may use (a test's program may run as
// another user), owning any name, without service files.
std::string configuration(const std::string& socketFolder)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" +
           socketFolder +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

PrivateSessionBus::PrivateSessionBus()
{
    const std::string config = m_dir.file("session.conf");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the daemon is started on it.
    std::ofstream(config) << configuration(m_dir.path());
    m_daemon = std::make_unique<ChildProcess>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"});
    const bool up = waitUntil(
        [&] {
            const std::string out = m_daemon->output();
            const std::size_t end = out.find('\n');
            // The output can be read in the middle of a write, so the address counts only once its
            // newline has come.
            if (end == std::string::npos)
                return false;
            m_address = out.substr(0, end);
            return true;
        },
        kStartTimeout, std::chrono::milliseconds(10));
    if (!up)
        throw std::runtime_error("PrivateSessionBus: dbus-daemon gave no address: " +
                                 m_daemon->errors());
}

// Members go in reverse order of declaration, so the daemon's handle goes before the folder that
// holds its socket.
PrivateSessionBus::~PrivateSessionBus() = default;

}  // namespace tqtest
