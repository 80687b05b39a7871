#include "platform/grab/XcbRootGrab.h"

#include "platform/process/FileDescriptor.h"

#include <xcb/shm.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kAllPlanes = ~0u;
constexpr std::uint32_t kRed = 0xff0000u;
constexpr std::uint32_t kGreen = 0x00ff00u;
constexpr std::uint32_t kBlue = 0x0000ffu;
constexpr int kBytesPerPixel = 4;

const xcb_screen_t* rootScreen(const XcbDisplay& display)
{
    if (!display.isConnected())
        return nullptr;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(display.connection()));
         it.rem > 0; xcb_screen_next(&it)) {
        if (it.data->root == display.root())
            return it.data;
    }
    return nullptr;
}

const xcb_visualtype_t* rootVisual(const xcb_screen_t& screen)
{
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(&screen); depth.rem > 0;
         xcb_depth_next(&depth)) {
        for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data);
             visual.rem > 0; xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id == screen.root_visual)
                return visual.data;
        }
    }
    return nullptr;
}

// A shared mapping of a memory file whose descriptor can go to the server (MIT-SHM 1.2) or
// to another process. It leaves nothing behind when the process ends, whatever happens.
class FileSegment {
public:
    explicit FileSegment(std::size_t size) : m_size(size)
    {
        // Sealable: a file handed to another process is sealed against shrinking first.
        m_fd = FileDescriptor(::memfd_create("tq-root-grab", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (!m_fd.isValid() || ::ftruncate(m_fd.get(), static_cast<off_t>(size)) != 0)
            return;
        void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd.get(), 0);
        if (address == MAP_FAILED)
            return;
        m_address = static_cast<std::uint8_t*>(address);
    }
    // The mapping goes first, then the file's descriptor.
    ~FileSegment()
    {
        if (m_address)
            ::munmap(m_address, m_size);
    }
    FileSegment(const FileSegment&) = delete;
    FileSegment& operator=(const FileSegment&) = delete;

    bool isValid() const { return m_address != nullptr; }
    std::uint8_t* address() const { return m_address; }
    // A descriptor of the file for the server, which xcb closes once sent: the file's
    // own, or a copy of it when the file's descriptor is kept.
    int descriptorForServer(bool keep)
    {
        if (keep)
            return ::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0);
        return m_fd.release();
    }
    // Hands the mapping on, with the file's descriptor where it is kept (closed here
    // otherwise).
    RootPixels release(const PixelArea& area, std::size_t bytesPerLine, bool keepDescriptor)
    {
        FileDescriptor descriptor = std::move(m_fd);
        if (!keepDescriptor)
            descriptor.reset();
        return RootPixels::mappedFile(std::exchange(m_address, nullptr), m_size,
                                      std::move(descriptor), area, bytesPerLine);
    }

private:
    std::size_t m_size;
    FileDescriptor m_fd;
    std::uint8_t* m_address = nullptr;
};

// MIT-SHM 1.2 passes descriptors of memory files.
bool serverTakesDescriptors(xcb_connection_t* connection)
{
    XcbReply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    return version && (version->major_version > 1 ||
                       (version->major_version == 1 && version->minor_version >= 2));
}

// Makes the pages of a shared mapping present on a few threads of their own, in slices, so
// that the copy into it takes no page faults (each costs microseconds) and the process's
// memory-map lock is never held for long (the dynamic loader of a starting program waits
// on it). A kernel without MADV_POPULATE_WRITE (before Linux 5.14) leaves the pages to the
// first touch.
class PagesAhead {
public:
    static constexpr int kThreads = 4;
    static constexpr std::size_t kSliceBytes = 2u << 20;

    PagesAhead(std::uint8_t* address, std::size_t size)
    {
        const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
        const int threads = std::min(kThreads, processors);
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t share = (size / std::size_t(threads) + page - 1) / page * page;
        try {
            m_threads.reserve(std::size_t(threads));
        } catch (const std::bad_alloc&) {
            // The pages are then made present by the copy's first touch.
            return;
        }
        for (int i = 0; i < threads; ++i) {
            const std::size_t begin = std::size_t(i) * share;
            if (begin >= size)
                break;
            const std::size_t end = std::min(size, begin + share);
            try {
                m_threads.emplace_back([address, begin, end] { populate(address, begin, end); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~PagesAhead()
    {
        for (std::thread& thread : m_threads)
            thread.join();
    }
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;

private:
    static void populate(std::uint8_t* address, std::size_t begin, std::size_t end)
    {
#ifdef MADV_POPULATE_WRITE
        for (std::size_t at = begin; at < end; at += kSliceBytes) {
            if (::madvise(address + at, std::min(kSliceBytes, end - at), MADV_POPULATE_WRITE) != 0)
                return;
        }
#else
        (void)address;
        (void)begin;
        (void)end;
#endif
    }

    std::vector<std::thread> m_threads;
};

// Copies rows of X's pixels, setting the byte above blue, green and red (undefined in X's
// pixels) to 0xff as an RGB32 image wants it.
void copyOpaque(const std::uint8_t* source, std::uint8_t* target, std::size_t pixels)
{
    constexpr std::uint32_t kOpaque = 0xff000000u;
    // Four pixels at a time (the compiler's vector type: the build does not vectorise
    // loops by itself).
    using Quad = std::uint32_t __attribute__((vector_size(16)));
    constexpr Quad kOpaqueQuad = {kOpaque, kOpaque, kOpaque, kOpaque};
    std::size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        Quad quad;
        std::memcpy(&quad, source + i * 4, sizeof quad);
        quad |= kOpaqueQuad;
        std::memcpy(target + i * 4, &quad, sizeof quad);
    }
    for (; i < pixels; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, source + i * 4, sizeof pixel);
        pixel |= kOpaque;
        std::memcpy(target + i * 4, &pixel, sizeof pixel);
    }
}

}  // namespace

XcbRootGrab::XcbRootGrab(const XcbDisplay& display, std::size_t stripBytes)
    : m_display(display), m_stripBytes(std::max<std::size_t>(stripBytes, 1))
{
}

PixelArea XcbRootGrab::rootArea() const
{
    const xcb_screen_t* screen = rootScreen(m_display);
    return screen ? PixelArea{0, 0, screen->width_in_pixels, screen->height_in_pixels}
                  : PixelArea();
}

bool XcbRootGrab::hasSharedMemory() const
{
    if (!m_display.isConnected())
        return false;
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(m_display.connection(), &xcb_shm_id);
    return extension != nullptr && extension->present;
}

bool XcbRootGrab::canGrab(const PixelArea& area) const
{
    return rootArea().contains(area) && rootHasRgb32Layout();
}

bool XcbRootGrab::rootHasRgb32Layout() const
{
    const xcb_screen_t* screen = rootScreen(m_display);
    if (!screen || (screen->root_depth != 24 && screen->root_depth != 32))
        return false;
    const xcb_setup_t* setup = xcb_get_setup(m_display.connection());
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool thirtyTwoBits = false;
    for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem > 0;
         xcb_format_next(&format)) {
        if (format.data->depth == screen->root_depth)
            thirtyTwoBits = format.data->bits_per_pixel == 32;
    }
    const xcb_visualtype_t* visual = rootVisual(*screen);
    return thirtyTwoBits && visual && visual->red_mask == kRed && visual->green_mask == kGreen &&
           visual->blue_mask == kBlue;
}

RootPixels XcbRootGrab::grab(const PixelArea& area, bool allowSharedMemory)
{
    m_lastTransport = Transport::None;
    if (!canGrab(area))
        return RootPixels();
    RootPixels pixels;
    if (allowSharedMemory && hasSharedMemory()) {
        pixels = grabThroughMemoryFiles(area, false);
        if (!pixels.isNull())
            m_lastTransport = Transport::SharedMemoryFile;
    }
    if (pixels.isNull())
        pixels = grabThroughSocket(area);
    return pixels;
}

RootPixels XcbRootGrab::grabForHandOver(const PixelArea& area)
{
    m_lastTransport = Transport::None;
    if (!canGrab(area) || !hasSharedMemory())
        return RootPixels();
    RootPixels pixels = grabThroughMemoryFiles(area, true);
    if (!pixels.isNull())
        m_lastTransport = Transport::SharedMemoryFile;
    return pixels;
}

RootPixels XcbRootGrab::grabThroughMemoryFiles(const PixelArea& area, bool keepDescriptor)
{
    xcb_connection_t* connection = m_display.connection();
    if (!serverTakesDescriptors(connection))
        return RootPixels();
    const std::size_t bytesPerLine = std::size_t(area.width) * kBytesPerPixel;
    const int stripRows =
        static_cast<int>(std::clamp<std::size_t>(m_stripBytes / bytesPerLine, 1, area.height));
    // Two strips that the server writes in turn, each copied out while it writes the
    // other. The server touches only their few pages, once: had it written the whole
    // image, it would spend most of the grab faulting in the image's pages, and Qt's
    // requests on the program's other connection would wait behind that.
    const std::size_t stripSize = bytesPerLine * std::size_t(stripRows);
    FileSegment strips[2] = {FileSegment(stripSize), FileSegment(stripSize)};
    if (!strips[0].isValid() || !strips[1].isValid())
        return RootPixels();
    xcb_shm_seg_t ids[2] = {};
    for (int i = 0; i < 2; ++i) {
        const int descriptor = strips[i].descriptorForServer(false);
        ids[i] = xcb_generate_id(connection);
        XcbReply<xcb_generic_error_t> attachError(xcb_request_check(
            connection, xcb_shm_attach_fd_checked(connection, ids[i], descriptor, 0)));
        if (attachError) {
            if (i > 0)
                xcb_shm_detach(connection, ids[0]);
            xcb_flush(connection);
            return RootPixels();
        }
    }
    // The image's own file: only this process writes it.
    FileSegment image(bytesPerLine * std::size_t(area.height));
    RootPixels pixels;
    if (image.isValid()) {
        std::uint8_t* target = image.address();
        const PagesAhead ahead(target, bytesPerLine * std::size_t(area.height));
        if (getStrips(area, ids, {strips[0].address(), strips[1].address()}, stripRows, target))
            pixels = image.release(area, bytesPerLine, keepDescriptor);
    }
    for (const xcb_shm_seg_t id : ids)
        xcb_shm_detach(connection, id);
    xcb_flush(connection);
    return pixels;
}

bool XcbRootGrab::getStrips(const PixelArea& area, const std::uint32_t (&segments)[2],
                            const std::array<const std::uint8_t*, 2>& strips, int stripRows,
                            std::uint8_t* target)
{
    xcb_connection_t* connection = m_display.connection();
    const std::size_t rowBytes = std::size_t(area.width) * kBytesPerPixel;
    const auto request = [&](int top) {
        const int rows = std::min(stripRows, area.height - top);
        return xcb_shm_get_image(connection, m_display.root(), static_cast<std::int16_t>(area.x),
                                 static_cast<std::int16_t>(area.y + top),
                                 static_cast<std::uint16_t>(area.width),
                                 static_cast<std::uint16_t>(rows), kAllPlanes,
                                 XCB_IMAGE_FORMAT_Z_PIXMAP, segments[(top / stripRows) % 2], 0);
    };
    xcb_shm_get_image_cookie_t cookie = request(0);
    xcb_flush(connection);
    for (int top = 0; top < area.height; top += stripRows) {
        XcbReply<xcb_shm_get_image_reply_t> reply(
            xcb_shm_get_image_reply(connection, cookie, nullptr));
        if (!reply)
            return false;
        const int next = top + stripRows;
        if (next < area.height) {
            cookie = request(next);
            xcb_flush(connection);
        }
        const int rows = std::min(stripRows, area.height - top);
        copyOpaque(strips[(top / stripRows) % 2], target + std::size_t(top) * rowBytes,
                   std::size_t(rows) * std::size_t(area.width));
    }
    return true;
}

RootPixels XcbRootGrab::grabThroughSocket(const PixelArea& area)
{
    xcb_connection_t* connection = m_display.connection();
    const std::size_t rowBytes = std::size_t(area.width) * kBytesPerPixel;
    RootPixels pixels = RootPixels::heap(area, rowBytes);
    if (pixels.isNull())
        return pixels;
    const int stripRows = static_cast<int>(std::max<std::size_t>(1, m_stripBytes / rowBytes));
    for (int top = 0; top < area.height; top += stripRows) {
        const int rows = std::min(stripRows, area.height - top);
        const xcb_get_image_cookie_t cookie = xcb_get_image(
            connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_display.root(),
            static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y + top),
            static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(rows), kAllPlanes);
        XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection, cookie, nullptr));
        if (!reply || std::size_t(xcb_get_image_data_length(reply.get())) < rowBytes * rows)
            return RootPixels();
        // 32-bit pixels fill whole scanline units: the rows follow each other unpadded.
        std::uint8_t* target = pixels.data() + std::size_t(top) * rowBytes;
        std::memcpy(target, xcb_get_image_data(reply.get()), rowBytes * std::size_t(rows));
        pixels.makeOpaque(top, rows);
    }
    m_lastTransport = Transport::Socket;
    return pixels;
}
