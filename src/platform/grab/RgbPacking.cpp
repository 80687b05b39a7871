#include "platform/grab/RgbPacking.h"

#include "platform/grab/SharedWork.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TQ_PACK_SSSE3 1
#endif

namespace RgbPacking {

namespace {

constexpr int kSourceBytes = 4;
constexpr int kPackedBytes = 3;
// The size and alignment of a transparent huge page.
constexpr std::size_t kHugePage = 2u << 20;
// How the kernel finds a huge page for a fault: the chosen word is in brackets.
constexpr char kHugePageDefrag[] = "/sys/kernel/mm/transparent_hugepage/defrag";

// An anonymous mapping handed to the image that uses it; QImage's cleanup function
// unmaps it when the image's last copy goes.
struct Mapping {
    void* address;
    std::size_t size;
};

void unmapPixels(void* info)
{
    std::unique_ptr<Mapping> mapping(static_cast<Mapping*>(info));
    ::munmap(mapping->address, mapping->size);
}

// Whether a fault in a range advised as huge pages takes a huge page only when one is
// free, instead of compacting memory for one first: the kernel's setting for the latter
// ("always", "madvise", "defer+madvise") stalls the first touch of a cold 25 MB image for
// 20 to 100 ms on a machine whose memory is fragmented, far more than the 4 KB faults
// it saves.
bool hugePagesWithoutStalls()
{
    std::ifstream setting(kHugePageDefrag);
    std::string line;
    if (!std::getline(setting, line))
        return false;
    const std::size_t open = line.find('[');
    const std::size_t close = line.find(']', open);
    if (open == std::string::npos || close == std::string::npos)
        return false;
    const std::string chosen = line.substr(open + 1, close - open - 1);
    return chosen == "defer" || chosen == "never";
}

// `size` bytes of zeroed memory straight from the kernel; a range of at least a huge page
// starts on a huge page's boundary and, where that cannot stall, is advised as huge pages,
// so that its first touch takes one fault per 2 MB. Null when no memory could be mapped.
// Without huge pages (not advised, or madvise refused) the memory is used in ordinary
// pages.
std::unique_ptr<Mapping> mapPixels(std::size_t size)
{
    const bool huge = size >= kHugePage;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::size_t page = pageSize > 0 ? std::size_t(pageSize) : 4096;
    const std::size_t kept = (size + page - 1) & ~(page - 1);
    // A huge page's worth more is mapped than needed, so that an aligned start lies in it;
    // what lies before and after the aligned range is given back at once.
    const std::size_t reserved = huge ? kept + kHugePage : kept;
    void* start =
        ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    if (!huge)
        return std::make_unique<Mapping>(Mapping{start, kept});
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t aligned = (first + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    const std::size_t head = aligned - first;
    if (head != 0)
        ::munmap(start, head);
    if (reserved - head > kept)
        ::munmap(reinterpret_cast<void*>(aligned + kept), reserved - head - kept);
    auto* address = reinterpret_cast<void*>(aligned);
    if (hugePagesWithoutStalls())
        ::madvise(address, kept, MADV_HUGEPAGE);
    return std::make_unique<Mapping>(Mapping{address, kept});
}

void packPixelsPlain(const uchar* in, uchar* out, int count)
{
    for (int x = 0; x < count; ++x, in += kSourceBytes, out += kPackedBytes) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

#ifdef TQ_PACK_SSSE3
// Sixteen pixels at a time: each group of four loses its undefined bytes and has red and
// blue swapped in one byte shuffle, and the four groups of 12 bytes are joined into three
// stores of 16.
__attribute__((target("ssse3"))) void packPixelsSsse3(const uchar* in, uchar* out, int count)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= count; x += 16, in += 16 * kSourceBytes, out += 16 * kPackedBytes) {
        const auto* source = reinterpret_cast<const __m128i*>(in);
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(source), order);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(source + 1), order);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(source + 2), order);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(source + 3), order);
        auto* target = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(target, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(target + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(target + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    packPixelsPlain(in, out, count - x);
}
#endif

using PackRow = void (*)(const uchar*, uchar*, int);

PackRow rowPacker()
{
#ifdef TQ_PACK_SSSE3
    if (__builtin_cpu_supports("ssse3"))
        return packPixelsSsse3;
#endif
    return packPixelsPlain;
}

void packRows(PackRow pack, const uchar* source, qsizetype sourceStride, uchar* target,
              qsizetype targetStride, int width, int first, int end)
{
    for (int y = first; y < end; ++y)
        pack(source + y * sourceStride, target + y * targetStride, width);
}

int threadsFor(int width, int height, int threads)
{
    const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const qsizetype byPixels = std::max<qsizetype>(1, qsizetype(width) * height / kPixelsPerThread);
    return static_cast<int>(
        std::min<qsizetype>({std::max(1, threads), processors, byPixels, qsizetype(height)}));
}

}  // namespace

QImage packRgb888(const uchar* pixels, int width, int height, qsizetype bytesPerLine, int threads)
{
    if (!pixels || width <= 0 || height <= 0 || bytesPerLine < qsizetype(width) * kSourceBytes)
        return QImage();
    // QImage's own rows of 24-bit pixels are padded to 4 bytes.
    const qsizetype packedStride = (qsizetype(width) * kPackedBytes + 3) & ~qsizetype(3);
    QImage packed;
    if (std::unique_ptr<Mapping> mapping = mapPixels(std::size_t(packedStride) * height)) {
        auto* bits = static_cast<uchar*>(mapping->address);
        packed = QImage(bits, width, height, packedStride, QImage::Format_RGB888, unmapPixels,
                        mapping.get());
        if (!packed.isNull())
            mapping.release();
    }
    if (packed.isNull())
        packed = QImage(width, height, QImage::Format_RGB888);
    if (packed.isNull())
        return packed;
    // bits() of an image that is not shared does not copy; the rows are written through
    // the pointer alone, so the worker threads touch no QImage.
    uchar* target = packed.bits();
    const qsizetype targetStride = packed.bytesPerLine();

    const PackRow pack = rowPacker();
    const int bands = threadsFor(width, height, threads);
    runSharedWork(bands, bands, [&](int band) {
        packRows(pack, pixels, bytesPerLine, target, targetStride, width,
                 int(qint64(height) * band / bands), int(qint64(height) * (band + 1) / bands));
    });
    return packed;
}

QImage packRgb888(const QImage& image, int threads)
{
    if (image.format() != QImage::Format_RGB32)
        return QImage();
    return packRgb888(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                      threads);
}

}  // namespace RgbPacking
