/*
 * Passes every operation straight to the one CircularBufferImpl that a handle owns; locking,
 * reader and writer marks and the handling of bad values all happen there.
 */
#include "common/chatter_lib/CircularBuffer.h"

// An invalid capacity makes the implementation's constructor throw std::logic_error, and no handle
// comes into being.
CircularBuffer::CircularBuffer(int max_fill) : impl(std::make_unique<CircularBufferImpl>(max_fill))
{
}

CircularBuffer::~CircularBuffer() = default;

void CircularBuffer::push_back(const std::string& line)
{
    impl->push_back(line);
}
void CircularBuffer::push_back(const char* data, std::size_t length)
{
    impl->push_back(data, length);
}
// Afterwards `entry` owns what the slot held before, possibly null; it is unchanged if nothing was
// stored.
void CircularBuffer::push_entry(cbd& entry)
{
    impl->push_entry(entry);
}
void CircularBuffer::push_entries(cbd* const* entries, std::size_t count)
{
    impl->push_entries(entries, count);
}
std::vector<std::string> CircularBuffer::lines() const
{
    return impl->lines();
}
void CircularBuffer::clear()
{
    impl->clear();
}
std::size_t CircularBuffer::size() const
{
    return impl->size();
}
std::uint32_t CircularBuffer::capacity() const
{
    return impl->capacity();
}
// Drops the stored lines even when the new capacity is larger.
void CircularBuffer::resize(std::uint32_t max_fill)
{
    impl->resize(max_fill);
}
std::string CircularBuffer::front() const
{
    return impl->front();
}
std::string CircularBuffer::back() const
{
    return impl->back();
}
void CircularBuffer::write_slots(std::FILE* file) const
{
    impl->write_slots(file);
}

void CircularBuffer::lock_snapshot(const cbd*& slots, int& count, int& oldest)
{
    impl->lock_snapshot(slots, count, oldest);
}

int CircularBuffer::next_index(int index) const
{
    return impl->next_index(index);
}
int CircularBuffer::prev_index(int index) const
{
    return impl->prev_index(index);
}
void CircularBuffer::unlock_snapshot()
{
    impl->unlock_snapshot();
}
