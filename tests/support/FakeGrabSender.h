#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tqtest {

// The grab helper's side of the hand-over, written from the wire format (not from the
// program's code), to send crafted messages: one end of a socket pair for the program
// (inheritable: give its number in TQ_ROOT_GRAB_SOCKET), crafted messages on the other.
class FakeGrabSender {
public:
    static constexpr std::uint32_t kMagic = 0x47525154u;  // the bytes "TQRG"
    static constexpr std::size_t kHeaderBytes = 32;

    // One message: the header's fields, how many of its bytes are sent (fewer or more than
    // the header), and the memory files passed with it.
    struct Message {
        std::uint32_t magic = kMagic;
        std::uint16_t version = 1;
        std::uint16_t status = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint64_t bytesPerLine = 0;
        std::size_t length = kHeaderBytes;
        // Memory files passed, each of fileBytes (zeros), sealed against any change of size
        // as the helper seals them, or not sealed at all.
        int files = 1;
        std::size_t fileBytes = 0;
        bool sealed = true;
        // The sender cuts each file to this size once the message is sent; none: it does not.
        std::optional<std::size_t> truncateAfterSending;
    };

    // A message of a grab of width x height pixels at (0, 0) whose file covers the rows.
    static Message grabOf(int width, int height);

    // socketType: SOCK_SEQPACKET as the helper uses, or another to show it refused.
    explicit FakeGrabSender(int socketType);
    ~FakeGrabSender();
    FakeGrabSender(const FakeGrabSender&) = delete;
    FakeGrabSender& operator=(const FakeGrabSender&) = delete;

    // The program's end, not close-on-exec; -1 when the pair could not be made.
    int programEnd() const { return m_programEnd; }
    std::string programEndText() const { return std::to_string(m_programEnd); }
    // Closes this process's copy of the program's end (once the program has its own).
    void closeProgramEnd();
    // True when the message was sent (a truncation after it is tried whatever it gives).
    bool send(const Message& message);
    // The errno of the last send's truncation after sending, 0 when it worked or none was
    // asked for (a sealed file refuses it: EPERM).
    int truncationError() const { return m_truncationError; }
    // The sender goes: the program's end reads end of file.
    void closeSenderEnd();

private:
    void closeSentFiles();

    int m_programEnd = -1;
    int m_senderEnd = -1;
    // The last message's files, kept open as a sender that changes them later would.
    std::vector<int> m_sentFiles;
    int m_truncationError = 0;
};

}  // namespace tqtest
