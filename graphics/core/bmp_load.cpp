#include "core/bmp_load.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "core/screen.h"
#include "program.h"

namespace graphics {

namespace {

// What the load holds of the file at a time, beside one row in the decoder.
constexpr std::size_t chunkBytes = std::size_t{1} << 20;

// Decodes the file into target as it reads it, a chunk at a time: the headers
// first, then no more than the picture they describe needs and the target
// takes, so a device, a pipe or a huge file costs a chunk and the rows
// written. Throws std::bad_alloc, before anything is written, when the
// buffers cannot be had.
class StreamedLoad {
public:
    explicit StreamedLoad(std::string_view path) : file(path)
    {
        if (!file.isOpen()) return;
        chunk = LargeArray<std::uint8_t>(chunkBytes);
        headBytes = file.readNext({chunk.data(), bmpHeadBytes});
        layout = readBmpLayout({chunk.data(), headBytes});
    }

    bool isBmp() const { return layout.has_value(); }

    BmpResult decodeInto(PixelTarget target)
    {
        BmpDecoder decoder(*layout, target);
        decoder.feed({chunk.data(), headBytes});
        const std::uint64_t needed = bmpBytesNeeded(*layout);
        std::uint64_t left = needed > headBytes ? needed - headBytes : 0;
        while (left > 0 && decoder.wantsMore()) {
            const std::size_t got =
                file.readNext({chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkBytes))});
            if (got == 0) break;
            decoder.feed({chunk.data(), got});
            left -= got;
        }
        return decoder.finish();
    }

private:
    File file;
    LargeArray<std::uint8_t> chunk;
    std::size_t headBytes = 0;
    std::optional<BmpLayout> layout;
};

}  // namespace

BmpResult loadBmpFile(std::string_view path, PixelTarget target)
{
    try {
        StreamedLoad load(path);
        return load.isBmp() ? load.decodeInto(target) : BmpResult::refused;
    } catch (const std::bad_alloc&) {
        return BmpResult::refused;
    }
}

void loadBmp(std::string_view path, Image* image)
{
    Frame* frame = openFrame();
    if (!image && !frame) return;
    if (image) {
        loadBmpFile(path, targetOf(*image));
        return;
    }
    // Out of memory, the load leaves its target as it was.
    try {
        StreamedLoad load(path);
        if (!load.isBmp()) return;
        // Onto the screen the picture goes as it is, magenta included; the
        // screen keeps only the low 24 bits of every pixel. It is decoded
        // into a copy, so reading the file never holds the frame's lock.
        std::span<const Pixel> shown = frame->pixels();
        LargeArray<Pixel> copy(shown.size());
        std::copy(shown.begin(), shown.end(), copy.data());
        load.decodeInto({copy.data(), frame->width(), frame->height(), frame->width()});
        paintScreenRows(*frame, 0, frame->height(), [&](Pixel* pixels) {
            std::transform(copy.data(), copy.data() + copy.size(), pixels, [](Pixel p) { return p & rgbMask; });
        });
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace graphics
