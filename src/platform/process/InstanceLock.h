#pragma once

#include "platform/process/FileDescriptor.h"

#include <string>

// One running program per user and X display: a lock file of the user's, named after the
// program and the display, held with flock(2) while the object lives. The kernel lets go
// of the lock when the process ends however it ends, so a run that crashed or was killed
// never keeps a later one out; the file itself stays (removing it would let two starts
// lock two different files). The file is in $XDG_RUNTIME_DIR when that is an absolute
// path to a folder of the user's that nobody else can write to, else in a 0700 folder of
// the user's under /tmp ("/tmp/<program>-<uid>"). The descriptor is close-on-exec: no
// program started from here keeps the lock.
class InstanceLock {
public:
    enum class State {
        // This process holds the lock.
        Held,
        // Another process holds it: another run on the same display.
        HeldElsewhere,
        // No lock could be had (no usable folder, no file): nothing is known of other runs.
        Unavailable,
    };

    // displayName: as the program uses it (empty: DISPLAY's); the host and display number
    // name the lock, so ":0" and ":0.1" share one.
    InstanceLock(const std::string& programName, const std::string& displayName);
    ~InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return m_state; }
    // The lock file's path; empty when no folder could be had.
    const std::string& path() const { return m_path; }
    // The display as the lock names it ("host:number", ":number" for a local one).
    const std::string& display() const { return m_display; }
    // Why the lock is Unavailable, for the log; empty otherwise.
    const std::string& problem() const { return m_problem; }

    // Lets go of the lock before the object goes (another run may start from here on);
    // state() stays what it was.
    void release();

private:
    State m_state = State::Unavailable;
    std::string m_display;
    std::string m_path;
    std::string m_problem;
    FileDescriptor m_file;
};
