#include "screenshot/image/PngEncoder.h"

#include "platform/process/ParallelFor.h"

#include <QColorSpace>
#include <QImage>
#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace PngEncoder {

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr int kColourTypeRgb = 2;
constexpr int kColourTypeRgba = 6;
constexpr int kFilterCount = 5;
// A chunk's length field is a 31-bit number; compressed strips above this are split.
constexpr qsizetype kMaxChunkData = qsizetype(1) << 30;

void appendBigEndian(QByteArray& out, uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

uint32_t crcOf(uint32_t crc, const char* data, qsizetype size)
{
    while (size > 0) {
        const uInt part = uInt(std::min<qsizetype>(size, qsizetype(1) << 30));
        crc = uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data), part));
        data += part;
        size -= part;
    }
    return crc;
}

void appendChunk(QByteArray& out, const char type[4], const char* data, qsizetype size)
{
    appendBigEndian(out, uint32_t(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, size);
    appendBigEndian(out, crcOf(0, out.constData() + start, out.size() - start));
}

void appendChunk(QByteArray& out, const char type[4], const QByteArray& data)
{
    appendChunk(out, type, data.constData(), data.size());
}

// One strip's part of the zlib stream: raw deflate data, the Adler-32 of the filtered
// rows it holds and their number of bytes.
struct Strip {
    QByteArray deflated;
    uint32_t adler = 1;
    qsizetype rawSize = 0;
};

// The rows of a 32-bit image (RGB32 or ARGB32) as PNG bytes: R, G, B (and A).
void packRow(const QImage& image, int y, int channels, uchar* out)
{
    // 24-bit RGB rows are PNG's own bytes.
    if (image.format() == QImage::Format_RGB888) {
        std::memcpy(out, image.constScanLine(y), std::size_t(image.width()) * 3);
        return;
    }
    const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const int width = image.width();
    if (channels == 3) {
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = uchar(qRed(in[x]));
            out[1] = uchar(qGreen(in[x]));
            out[2] = uchar(qBlue(in[x]));
        }
    } else {
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = uchar(qRed(in[x]));
            out[1] = uchar(qGreen(in[x]));
            out[2] = uchar(qBlue(in[x]));
            out[3] = uchar(qAlpha(in[x]));
        }
    }
}

inline uchar paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uchar(a);
    return uchar(pb <= pc ? b : c);
}

// Writes the filter type byte and the filtered row into `out` (1 + rowBytes bytes),
// choosing the filter whose output has the smallest sum of absolute values taken as
// signed bytes.
void filterRow(const uchar* row, const uchar* previous, qsizetype rowBytes, int bpp,
               std::vector<uchar> (&candidates)[kFilterCount], uchar* out)
{
    uint64_t sums[kFilterCount] = {};
    uchar* none = candidates[0].data();
    uchar* sub = candidates[1].data();
    uchar* up = candidates[2].data();
    uchar* average = candidates[3].data();
    uchar* best = candidates[4].data();
    auto cost = [](uchar v) { return uint64_t(v < 128 ? v : 256 - v); };
    for (qsizetype i = 0; i < rowBytes; ++i) {
        const int x = row[i];
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = previous[i];
        const int c = i >= bpp ? previous[i - bpp] : 0;
        none[i] = uchar(x);
        sub[i] = uchar(x - a);
        up[i] = uchar(x - b);
        average[i] = uchar(x - ((a + b) >> 1));
        best[i] = uchar(x - paeth(a, b, c));
        sums[0] += cost(none[i]);
        sums[1] += cost(sub[i]);
        sums[2] += cost(up[i]);
        sums[3] += cost(average[i]);
        sums[4] += cost(best[i]);
    }
    const int chosen = int(std::min_element(sums, sums + kFilterCount) - sums);
    out[0] = uchar(chosen);
    std::copy(candidates[chosen].begin(), candidates[chosen].begin() + rowBytes, out + 1);
}

// Runs deflate until it has taken all of its input (and, for a flush, given all of
// its output), growing the output as it needs.
void runDeflate(z_stream& stream, QByteArray& out, qsizetype& used, int flush)
{
    for (;;) {
        if (used == out.size())
            out.resize(std::max<qsizetype>(out.size() * 2, 4096));
        const qsizetype room = std::min<qsizetype>(out.size() - used, qsizetype(1) << 30);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = uInt(room);
        const int result = deflate(&stream, flush);
        used += room - qsizetype(stream.avail_out);
        if (result == Z_STREAM_END)
            return;
        if (result != Z_OK && result != Z_BUF_ERROR)
            throw std::bad_alloc();
        if (stream.avail_out != 0 && stream.avail_in == 0)
            return;
    }
}

struct DeflateStream {
    z_stream stream{};
    explicit DeflateStream(int level)
    {
        // Raw deflate: the one zlib header and check value of the file are written by
        // the joiner.
        if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~DeflateStream() { deflateEnd(&stream); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
};

Strip encodeStrip(const QImage& image, int channels, int first, int last, bool final, int level)
{
    const qsizetype rowBytes = qsizetype(image.width()) * channels;
    std::vector<uchar> previous(rowBytes, 0);
    std::vector<uchar> current(rowBytes);
    std::vector<uchar> candidates[kFilterCount];
    for (auto& candidate : candidates)
        candidate.resize(rowBytes);
    std::vector<uchar> filtered(rowBytes + 1);
    if (first > 0)
        packRow(image, first - 1, channels, previous.data());

    Strip strip;
    strip.rawSize = (rowBytes + 1) * (last - first);
    DeflateStream deflater(level);
    strip.deflated.resize(qsizetype(deflateBound(&deflater.stream, uLong(strip.rawSize))) + 64);
    qsizetype used = 0;
    for (int y = first; y < last; ++y) {
        packRow(image, y, channels, current.data());
        filterRow(current.data(), previous.data(), rowBytes, channels, candidates, filtered.data());
        strip.adler = uint32_t(adler32(strip.adler, filtered.data(), uInt(filtered.size())));
        deflater.stream.next_in = filtered.data();
        deflater.stream.avail_in = uInt(filtered.size());
        runDeflate(deflater.stream, strip.deflated, used, Z_NO_FLUSH);
        previous.swap(current);
    }
    // A full flush ends the strip on a byte boundary without a final block, so that the
    // next strip's blocks follow it; the last strip ends the stream.
    runDeflate(deflater.stream, strip.deflated, used, final ? Z_FINISH : Z_FULL_FLUSH);
    strip.deflated.truncate(used);
    // The buffer was sized for data that does not compress at all.
    strip.deflated.squeeze();
    return strip;
}

QByteArray zlibHeader(int level)
{
    const int cmf = 0x78;  // deflate, 32 KB window
    if (level < 0)
        level = 6;  // zlib's default
    const int flevel = level <= 1 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    int flg = flevel << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    QByteArray header;
    header.append(char(cmf));
    header.append(char(flg));
    return header;
}

// The image in the format whose rows are packed: 32-bit with or without alpha, or a
// 24-bit image (a capture of the packed desktop grab) as it is.
QImage packableImage(const QImage& source)
{
    const QImage::Format format =
        source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (source.format() == format || source.format() == QImage::Format_RGB888)
        return source;
    return source.convertToFormat(format);
}

// Cuts the rows into strips and filters and deflates them, on `threads` threads.
std::vector<Strip> deflateStrips(const QImage& image, int channels, int zlibLevel, int threads)
{
    if (threads <= 0)
        threads = QThread::idealThreadCount();
    // More strips than threads, taken in turn by the threads: on a busy machine a thread
    // that gets less processor time then does fewer strips instead of holding up the end.
    threads = std::max(1, threads);
    const int strips = std::clamp(image.height() / kMinStripRows, 1, threads * kStripsPerThread);
    auto rowOf = [&](int strip) { return int(qint64(image.height()) * strip / strips); };
    std::vector<Strip> parts(static_cast<size_t>(strips));
    // Without threads to spare the calling thread encodes every strip; an allocation that
    // failed on any thread is thrown again here.
    parallelFor(strips, threads, [&](int s) {
        parts[size_t(s)] =
            encodeStrip(image, channels, rowOf(s), rowOf(s + 1), s == strips - 1, zlibLevel);
    });
    return parts;
}

// The bytes the file will take, so that it is allocated once.
qsizetype expectedSize(const std::vector<Strip>& parts)
{
    qsizetype total = 0;
    for (const Strip& part : parts)
        total += part.deflated.size() + 12 + 12 * (part.deflated.size() / kMaxChunkData);
    return total + 256;
}

void appendHeader(QByteArray& png, const QImage& image, bool alpha)
{
    QByteArray header;
    appendBigEndian(header, uint32_t(image.width()));
    appendBigEndian(header, uint32_t(image.height()));
    header.append(char(8));  // bits per sample
    header.append(char(alpha ? kColourTypeRgba : kColourTypeRgb));
    header.append(3, '\0');  // deflate, adaptive filters, no interlace
    appendChunk(png, "IHDR", header);
}

void appendColourProfile(QByteArray& png, const QImage& image)
{
    if (!image.colorSpace().isValid())
        return;
    const QByteArray profile = image.colorSpace().iccProfile();
    if (profile.isEmpty())
        return;
    QByteArray data("ICC Profile");
    data.append(2, '\0');  // end of the name, deflate
    QByteArray compressed = qCompress(profile);
    data.append(compressed.mid(4));  // qCompress puts the size in front of the zlib stream
    appendChunk(png, "iCCP", data);
}

void appendResolution(QByteArray& png, const QImage& image)
{
    if (image.dotsPerMeterX() <= 0 && image.dotsPerMeterY() <= 0)
        return;
    QByteArray physical;
    appendBigEndian(physical, uint32_t(std::max(0, image.dotsPerMeterX())));
    appendBigEndian(physical, uint32_t(std::max(0, image.dotsPerMeterY())));
    physical.append(char(1));  // per metre
    appendChunk(png, "pHYs", physical);
}

// Keys that are not a PNG keyword (Latin-1, 1 to 79 bytes) are left out.
void appendTexts(QByteArray& png, const QImage& image)
{
    const QStringList keys = image.textKeys();
    for (const QString& key : keys) {
        const QByteArray keyword = key.toLatin1();
        if (keyword.isEmpty() || keyword.size() > 79 || key != QString::fromLatin1(keyword))
            continue;
        QByteArray text = keyword;
        text.append(5, '\0');  // end of keyword, uncompressed, method, no language, no translation
        text.append(image.text(key).toUtf8());
        appendChunk(png, "iTXt", text);
    }
}

// The Adler-32 of all the filtered rows, combined from the strips' own.
uint32_t adlerOfAll(const std::vector<Strip>& parts)
{
    uint32_t adler = 1;
    for (const Strip& part : parts)
        adler = uint32_t(adler32_combine(adler, part.adler, z_off_t(part.rawSize)));
    return adler;
}

// The zlib stream: header, the strips' deflate data in order, Adler-32 of all rows.
// Each strip goes into IDAT chunks of its own (the header in front of the first, the
// sum behind the last) and is freed once written, so that the compressed data is
// held about once and not also as one joined stream.
void appendImageData(QByteArray& png, std::vector<Strip>& parts, int zlibLevel)
{
    const uint32_t adler = adlerOfAll(parts);
    for (size_t s = 0; s < parts.size(); ++s) {
        QByteArray data = std::move(parts[s].deflated);
        if (s == 0)
            data.prepend(zlibHeader(zlibLevel));
        if (s + 1 == parts.size())
            appendBigEndian(data, adler);
        for (qsizetype at = 0; at < data.size(); at += kMaxChunkData)
            appendChunk(png, "IDAT", data.constData() + at,
                        std::min(kMaxChunkData, data.size() - at));
    }
}

}  // namespace

QByteArray encode(const QImage& source, int zlibLevel, int threads)
{
    if (source.isNull())
        return QByteArray();
    const QImage image = packableImage(source);
    // No memory for the converted image: nothing, never a PNG without its pixels.
    if (image.isNull())
        return QByteArray();
    const bool alpha = image.hasAlphaChannel();
    std::vector<Strip> parts = deflateStrips(image, alpha ? 4 : 3, zlibLevel, threads);

    QByteArray png;
    png.reserve(expectedSize(parts));
    png.append(kSignature, 8);
    appendHeader(png, image, alpha);
    appendColourProfile(png, image);
    appendResolution(png, image);
    appendTexts(png, image);
    appendImageData(png, parts, zlibLevel);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

}  // namespace PngEncoder
