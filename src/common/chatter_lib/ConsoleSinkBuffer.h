#pragma once

#include <atomic>
#include <ostream>
#include <streambuf>
#include <string>

namespace ChatterLib {

// The console side of the log streams: passes every byte on to a standard stream's
// buffer and never fails itself. A console that has gone (a closed pipe, a full or
// vanished terminal) must not cost the ring its line or the process its life, so a
// failed write is only noted, with its error number, for one report: the first failure
// becomes pending, takePendingFailure hands it out once, later failures are dropped.
class ConsoleSinkBuffer : public std::streambuf {
public:
    // `target` is borrowed and must outlive this buffer; `name` names it in the report.
    ConsoleSinkBuffer(std::streambuf* target, std::string name);
    ~ConsoleSinkBuffer() override = default;
    ConsoleSinkBuffer(const ConsoleSinkBuffer&) = delete;
    ConsoleSinkBuffer& operator=(const ConsoleSinkBuffer&) = delete;

    // Notes a failed write to the same console made outside the log streams (the
    // check-in's bytes); `error` is its errno value.
    void noteFailure(int error);
    // The report of the first failure, once; empty when there is none to report.
    std::string takePendingFailure();

protected:
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int_type overflow(int_type c) override;
    int sync() override;

private:
    enum State : int { kFine, kFailed, kReported };

    std::streambuf* target;
    const std::string name;
    std::atomic<int> state{kFine};
    std::atomic<int> firstError{0};
};

}  // namespace ChatterLib
