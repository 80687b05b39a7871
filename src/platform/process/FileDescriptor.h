#pragma once

// Owns one POSIX file descriptor and closes it when it goes. Nothing but close(2) and no
// allocation, so a fault handler may hold one too. Moving bytes through it: DescriptorIo.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    bool isValid() const { return fd >= 0; }
    int release();
    void reset(int newFd = -1);

private:
    int fd = -1;
};
