#include <algorithm>
#include <string>
#include <vector>

#include "bmp_decode.h"
#include "large_buffer.h"
#include "platform.h"
#include "screen.h"

namespace graphics {

namespace {

using FileBytes = std::vector<std::uint8_t, LargeAllocator<std::uint8_t>>;

// Appends up to count bytes; stops early at end of file or on an error.
void readUpTo(const File& file, FileBytes& bytes, std::uint64_t count)
{
    constexpr std::size_t chunk = 1 << 20;
    while (count > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk));
        std::size_t old = bytes.size();
        bytes.resize(old + want);
        std::size_t got = file.readNext({bytes.data() + old, want});
        bytes.resize(old + got);
        if (got < want) return;
        count -= got;
    }
}

// Reads the headers first and then no more than the picture they describe
// needs, so a device, a pipe or a huge file claiming a small picture costs
// only that picture.
FileBytes readBmpFile(std::string_view path)
{
    FileBytes bytes;
    File file(path);
    if (!file.isOpen()) return bytes;

    readUpTo(file, bytes, bmpHeadBytes);
    std::uint64_t needed = bmpBytesNeeded(bytes);
    if (needed <= bytes.size()) return bytes;
    if (std::int64_t size = file.regularSize(); size >= 0)
        bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(needed, static_cast<std::uint64_t>(size))));
    readUpTo(file, bytes, needed - bytes.size());
    return bytes;
}

}  // namespace

void loadBmp(std::string_view path, Image* image)
{
    Frame* frame = openFrame();
    if (!image && !frame) return;
    FileBytes bytes = readBmpFile(path);
    if (image) {
        decodeBmp(bytes, targetOf(*image));
        return;
    }
    // Onto the screen the picture goes as it is, magenta included; the
    // screen keeps only the low 24 bits of every pixel.
    paintScreenRows(*frame, 0, frame->height(), [&](Pixel* pixels) {
        decodeBmp(bytes, {pixels, frame->width(), frame->height(), frame->width()});
        std::size_t count = static_cast<std::size_t>(frame->width()) * static_cast<std::size_t>(frame->height());
        for (Pixel* p = pixels; p != pixels + count; ++p) *p &= rgbMask;
    });
}

}  // namespace graphics
