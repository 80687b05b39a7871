/*
 * Converts a text chunk by chunk through a fixed stack buffer. The constructor opens the
 * descriptor, convert() resets it, feeds it the input and has finish() write the closing shift
 * sequence. The descriptor keeps shift state during a conversion, so two threads must not convert
 * with one object at once.
 */
#include "common/utils/IconvConverter.h"

#include <cerrno>

namespace {
constexpr std::size_t kChunkSize = 1024;
}

IconvConverter::IconvConverter(const std::string& toCharset, const std::string& fromCharset)
    : descriptor(iconv_open(toCharset.c_str(), fromCharset.c_str()))
{
    if (!isOpen())
        openErrno = errno;
}

IconvConverter::~IconvConverter()
{
    if (isOpen())
        iconv_close(descriptor);
}

std::string IconvConverter::convert(std::string_view input, std::string_view replacement,
                                    SkipLength skip)
{
    std::string output;
    if (!isOpen())
        return output;
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state

    char* in = const_cast<char*>(input.data());  // iconv's signature only; it does not write
    std::size_t inLeft = input.size();
    char chunk[kChunkSize];
    while (inLeft > 0) {
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t result = iconv(descriptor, &in, &inLeft, &out, &outLeft);
        // Saved before append(), whose allocation may change errno.
        const int error = errno;
        output.append(chunk, static_cast<std::size_t>(out - chunk));
        // Success has used up the input; E2BIG only means the chunk is full, and in already points
        // at the next unread byte.
        if (result != static_cast<std::size_t>(-1) || error == E2BIG)
            continue;
        output.append(replacement);
        if (error != EILSEQ) {
            // EINVAL: the input ends inside a character.
            inLeft = 0;
            break;
        }
        std::size_t n = skip(std::string_view(in, inLeft));
        // A skip of 0 would retry the same byte for ever, and one past the end, say 4 with 2 left,
        // would wrap inLeft; both become 1.
        if (n == 0 || n > inLeft)
            n = 1;
        in += n;
        inLeft -= n;
    }
    finish(output);
    return output;
}

void IconvConverter::finish(std::string& output)
{
    // A null input asks iconv for the sequence that returns the output to its initial shift state.
    char chunk[kChunkSize];
    for (;;) {
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t result = iconv(descriptor, nullptr, nullptr, &out, &outLeft);
        const int error = errno;
        output.append(chunk, static_cast<std::size_t>(out - chunk));
        // E2BIG asks for another round with an emptied chunk; any other result ends the sequence.
        if (result != static_cast<std::size_t>(-1) || error != E2BIG)
            return;
    }
}
