#include "platform/x11/XcbDisplayCheck.h"

#include "platform/process/FileDescriptor.h"
#include "platform/x11/XcbDisplay.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The longest server's reason kept for the line.
constexpr std::size_t kMostReasonBytes = 512;

// xcb writes the reason a server gives for refusing a client straight to standard error;
// while the object lives that goes into a pipe instead, so that the reason becomes part of
// the program's own line. Standard error is put back when the object goes. Only while no
// other thread writes to standard error.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        // A closed standard error stays as it is (a pipe would take its number).
        if (::fcntl(STDERR_FILENO, F_GETFD) < 0)
            return;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_reader = FileDescriptor(ends[0]);
        const FileDescriptor writer(ends[1]);
        m_saved = FileDescriptor(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
        if (m_saved.isValid() && ::dup2(writer.get(), STDERR_FILENO) < 0)
            m_saved.reset();
    }
    ~StandardErrorCapture()
    {
        if (m_saved.isValid())
            ::dup2(m_saved.get(), STDERR_FILENO);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // What was written so far, on one line.
    std::string text() const
    {
        if (!m_saved.isValid())
            return {};
        char buffer[kMostReasonBytes];
        const ssize_t length = ::read(m_reader.get(), buffer, sizeof buffer);
        std::string text = length > 0 ? std::string(buffer, std::size_t(length)) : std::string();
        for (char& c : text) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }

private:
    FileDescriptor m_reader;
    FileDescriptor m_saved;
};

// What xcb's error code says, in the user's terms. A display without a server and one whose
// server refuses the client (no authorisation) both give a connection error.
const char* connectionErrorText(int error)
{
    switch (error) {
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "not enough memory for the connection";
    case XCB_CONN_CLOSED_PARSE_ERR: return "the name is not a display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
    default: return "no X server there accepted the connection";
    }
}

}  // namespace

std::string xcbDisplayProblem(const std::string& displayName)
{
    std::string name = displayName;
    if (name.empty()) {
        const char* variable = std::getenv("DISPLAY");
        name = variable ? variable : "";
    }
    if (name.empty())
        return "no X display is named (DISPLAY is not set and no -display is given)";
    int error = 0;
    std::string serverReason;
    {
        const StandardErrorCapture capture;
        error = XcbDisplay(name).connectionError();
        serverReason = capture.text();
    }
    if (error == 0)
        return {};
    std::string problem =
        "cannot connect to the X display \"" + name + "\": " + connectionErrorText(error);
    if (!serverReason.empty())
        problem += " (the server says: " + serverReason + ")";
    return problem;
}
