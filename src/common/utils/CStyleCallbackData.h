#pragma once

#include <atomic>
#include <cstdint>

namespace misc {

// Base of every object handed as the untyped user pointer to a C-style call that
// completes later through a callback. The starter and the callback each hold a
// reference and drop it with release(), in either order and on either thread;
// the release that brings the count to 0 deletes the object (subclass included).
// Objects live on the heap only.
class CStyleCallbackData {
public:
    explicit CStyleCallbackData(int initialCount);
    virtual ~CStyleCallbackData();
    CStyleCallbackData(const CStyleCallbackData&) = delete;
    CStyleCallbackData& operator=(const CStyleCallbackData&) = delete;

    // Static so that a C callback can call them with its user pointer cast back.
    static void addRef(CStyleCallbackData* data);
    static void release(CStyleCallbackData* data);

private:
    std::atomic<std::int32_t> referenceCount;
};

}  // namespace misc
