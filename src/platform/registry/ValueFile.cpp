#include "platform/registry/ValueFile.h"

#include "platform/process/DescriptorIo.h"
#include "platform/process/FileDescriptor.h"
#include "platform/process/NewFile.h"
#include "platform/registry/ErrnoStatus.h"
#include "platform/registry/KeyFolder.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Registry {

namespace {

constexpr unsigned char kMagic[8] = {'B', 'R', 'R', 'E', 'G', 'V', '1', '\n'};
constexpr std::size_t kTypeOffset = 8;
constexpr std::size_t kNameBytesOffset = 12;
constexpr std::size_t kDataBytesOffset = 16;

std::uint32_t readLe32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void appendLe32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

Status readAll(int fd, std::vector<unsigned char>& content)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errnoStatus(errno);
    if (!S_ISREG(info.st_mode))
        return ERROR_REGISTRY_CORRUPT;
    content.clear();
    content.reserve(static_cast<std::size_t>(info.st_size) + 1);
    unsigned char chunk[65536];
    // A chunk that does not fill up was the file's last.
    std::size_t got = sizeof chunk;
    while (got == sizeof chunk) {
        const int error = DescriptorIo::readFull(fd, chunk, sizeof chunk, &got);
        if (error != 0)
            return errnoStatus(error);
        content.insert(content.end(), chunk, chunk + got);
    }
    return ERROR_SUCCESS;
}

}  // namespace

ValueFile::ValueFile(std::u16string_view name, ValueType type, const void* data, std::uint32_t size)
    : valueType(type), nameBytes(name.size() * 2), dataBytes(size)
{
    content.reserve(kHeaderSize + nameBytes + dataBytes);
    content.insert(content.end(), kMagic, kMagic + sizeof kMagic);
    appendLe32(content, type);
    appendLe32(content, static_cast<std::uint32_t>(nameBytes));
    appendLe32(content, size);
    for (char16_t unit : name) {
        content.push_back(static_cast<unsigned char>(unit & 0xFF));
        content.push_back(static_cast<unsigned char>(unit >> 8));
    }
    if (size > 0) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        content.insert(content.end(), bytes, bytes + size);
    }
}

Status ValueFile::read(int dirFd, const std::string& file)
{
    FileDescriptor fd(::openat(dirFd, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.isValid())
        return errnoStatus(errno);
    const Status status = readAll(fd.get(), content);
    if (status != ERROR_SUCCESS)
        return status;
    return check();
}

Status ValueFile::check()
{
    const std::vector<unsigned char>& c = content;
    if (c.size() < kHeaderSize || std::memcmp(c.data(), kMagic, sizeof kMagic) != 0)
        return ERROR_REGISTRY_CORRUPT;
    valueType = readLe32(c.data() + kTypeOffset);
    nameBytes = readLe32(c.data() + kNameBytesOffset);
    dataBytes = readLe32(c.data() + kDataBytesOffset);
    if (nameBytes % 2 != 0 || c.size() != kHeaderSize + nameBytes + dataBytes)
        return ERROR_REGISTRY_CORRUPT;
    return ERROR_SUCCESS;
}

Status ValueFile::write(int dirFd, const std::string& file) const
{
    // Readers skip the working file's hidden name; a key deleted meanwhile has no folder.
    const int error =
        NewFile::writeIn(dirFd, file, content.data(), content.size(),
                         {KeyFolder::newFileMode(dirFd), NewFile::Existing::Replaced});
    if (error != 0)
        return error == ENOENT ? ERROR_KEY_DELETED : errnoStatus(error);
    ::fsync(dirFd);  // makes the rename itself durable
    return KeyFolder::isDeleted(dirFd) ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

std::u16string ValueFile::name() const
{
    std::u16string out;
    for (std::size_t i = 0; i + 1 < nameBytes; i += 2)
        out.push_back(
            static_cast<char16_t>(content[kHeaderSize + i] | content[kHeaderSize + i + 1] << 8));
    return out;
}

}  // namespace Registry
