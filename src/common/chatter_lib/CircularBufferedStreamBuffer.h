#pragma once

#include <boost/shared_ptr.hpp>

#include <streambuf>

class CircularBuffer;

namespace ChatterLib {

// The ring side of a log stream: cuts each chunk it receives at line feeds and pushes every
// piece into the ring as one entry. It has no put area, so every write is seen at once.
class CircularBufferedStreamBuffer : public std::streambuf {
public:
    explicit CircularBufferedStreamBuffer(boost::shared_ptr<CircularBuffer> ring);
    ~CircularBufferedStreamBuffer() override;

    void SetCircularBuffer(boost::shared_ptr<CircularBuffer> ring);
    boost::shared_ptr<CircularBuffer> GetCircularBuffer() const;
    // Whether the buffer pushes into `candidate` (without touching reference counts).
    bool feeds(const CircularBuffer* candidate) const { return ring.get() == candidate; }

protected:
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int_type overflow(int_type c) override;

private:
    void pushLine(const char* text, std::size_t length);

    boost::shared_ptr<CircularBuffer> ring;
};

}  // namespace ChatterLib
