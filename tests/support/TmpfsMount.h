#pragma once

#include <string>

namespace tqtest {

// A small tmpfs mounted on a folder of the test's (which must exist) while the object
// lives: a disk that fills up, or (remounted read-only) one that nobody may write,
// root included. Mounting needs root, as CI has it; available() tells.
class TmpfsMount {
public:
    // `size` as tmpfs takes it ("1m"). Throws std::runtime_error when the mount fails.
    TmpfsMount(const std::string& folder, const std::string& size);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // True when this process may mount (it runs as root).
    static bool available();

    const std::string& folder() const { return m_folder; }
    // Throws std::runtime_error when the remount fails.
    void setReadOnly(bool readOnly);
    // Fills the disk with one file of the given name until no byte fits any more.
    void fill(const std::string& name);

private:
    std::string m_folder;
    std::string m_size;
};

}  // namespace tqtest
