#pragma once

#include "common/chatter_lib/CircularBufferImpl.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The shared handle of the ring of recent log lines (held through boost::shared_ptr by the
// logging library and by every log stream); every operation is CircularBufferImpl's.
class CircularBuffer {
public:
    // max_fill 0: the capacity comes from "system_log_cache_max".
    explicit CircularBuffer(int max_fill);
    ~CircularBuffer();
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    void push_back(const std::string& line);
    void push_back(const char* data, std::size_t length);
    void push_entry(cbd& entry);
    void push_entries(cbd* const* entries, std::size_t count);
    std::vector<std::string> lines() const;
    void clear();
    std::size_t size() const;
    std::uint32_t capacity() const;
    void resize(std::uint32_t max_fill);
    std::string front() const;
    std::string back() const;
    void write_slots(std::FILE* file) const;

    void lock_snapshot(const cbd*& slots, int& count, int& oldest);
    int next_index(int index) const;
    int prev_index(int index) const;
    void unlock_snapshot();

private:
    std::unique_ptr<CircularBufferImpl> impl;
};
