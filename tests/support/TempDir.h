#pragma once

#include <string>

namespace tqtest {

// A fresh folder under $TMPDIR (or /tmp), named "<stem>-XXXXXX" and removed with
// everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& stem = "tq-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // The path of an entry of the folder.
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace tqtest
