#pragma once

// One value's file in its key's folder, in the format Registry.h describes: the bytes
// made from a name, a type and data; a file read back and checked whole; a file replaced
// atomically, so that a reader sees the old value or the new one.

#include "platform/registry/Registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Registry {

class ValueFile {
public:
    // Nothing yet: a file to read into.
    ValueFile() = default;
    // The file of a value as it will be written; `data` may be null when `size` is 0.
    ValueFile(std::u16string_view name, ValueType type, const void* data, std::uint32_t size);

    // Reads the file `file` in the folder `dirFd`: ERROR_REGISTRY_CORRUPT for anything but
    // a whole value file. Throws std::bad_alloc.
    Status read(int dirFd, const std::string& file);

    // Writes the file under the name `file` in the folder `dirFd`, replacing the one
    // there in one step: a new working file written whole and flushed, then renamed over
    // it. ERROR_KEY_DELETED when the folder went meanwhile.
    Status write(int dirFd, const std::string& file) const;

    ValueType type() const { return valueType; }
    // The name in the case the value was created with.
    std::u16string name() const;
    const unsigned char* data() const { return content.data() + kHeaderSize + nameBytes; }
    std::uint32_t dataSize() const { return static_cast<std::uint32_t>(dataBytes); }

private:
    // Magic, type, name length and data length.
    static constexpr std::size_t kHeaderSize = 20;

    Status check();

    std::vector<unsigned char> content;
    ValueType valueType = REG_NONE;
    std::size_t nameBytes = 0;
    std::size_t dataBytes = 0;
};

}  // namespace Registry
