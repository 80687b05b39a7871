#pragma once

#include <string>
#include <vector>

// The environment as the user started the program, for the programs it starts (the
// folder opener, the browser, the clipboard owner). Some variables are changed only for
// this program's own start-up (Qt's scaling switched off, the session bus's autolaunch
// disabled); a started program must see the user's values instead. Whoever changes such
// a variable first calls remember() with its name.
namespace OriginalEnvironment {

// Keeps the variable's present value (or its absence) as the user's, unless it is kept
// already. Call before the variable is changed, before any thread runs.
void remember(const char* name);

// The environment for a started program: the present one, with every remembered
// variable as the user had it. Owns its texts; get() is the block that exec takes.
class Block {
public:
    Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    char* const* get() const { return m_pointers.data(); }
    // The "NAME=value" entries, in the order of the block.
    const std::vector<std::string>& entries() const { return m_entries; }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

}  // namespace OriginalEnvironment
