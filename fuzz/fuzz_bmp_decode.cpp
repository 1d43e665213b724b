// libFuzzer target: any bytes through readBmpLayout, decodeBmp and
// bmpBytesNeeded. Checks, beyond the sanitizers, what callers rely on: a
// refused file leaves the target untouched, refusal and a missing layout go
// together, the portable converters agree with the fastest ones, a file fed
// in pieces decodes as it does whole, and an uncompressed file decodes the
// same from only the bytes said to be needed, and any row part of an
// uncompressed file, decoded from its bytes alone, is what the whole
// decode gave there.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "core/bmp_decode.h"

namespace {

using graphics::BmpResult;
using graphics::Pixel;

constexpr Pixel sentinel = 0x5A17E1A5;

void require(bool holds)
{
    if (!holds) std::abort();
}

std::int32_t readI32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    if (bytes.size() < at + 4) return 0;
    return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

struct Target {
    int width, height, stride;
    std::vector<Pixel> pixels;
    Target(int width, int height, int stride)
        : width(width), height(height), stride(stride), pixels(static_cast<std::size_t>(stride) * height, sentinel)
    {
    }
    graphics::PixelTarget view() { return {pixels.data(), width, height, stride}; }
    bool untouched() const
    {
        return std::all_of(pixels.begin(), pixels.end(), [](Pixel p) { return p == sentinel; });
    }
};

BmpResult decodeChecked(std::span<const std::uint8_t> bytes, Target& target)
{
    const BmpResult result = graphics::decodeBmp(bytes, target.view());
    if (result == BmpResult::refused) require(target.untouched());
    // Pixels between a row's end and the next row's start are never written.
    for (int y = 0; y < target.height; ++y)
        for (int x = target.width; x < target.stride; ++x)
            require(target.pixels[static_cast<std::size_t>(y) * target.stride + x] == sentinel);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);

    Target fixed(64, 64, 67);
    const BmpResult result = decodeChecked(bytes, fixed);

    const std::optional<graphics::BmpLayout> layout =
        graphics::readBmpLayout(bytes.first(std::min(size, graphics::bmpHeadBytes)));
    require(layout.has_value() == (result != BmpResult::refused));
    const std::uint64_t needed = layout ? graphics::bmpBytesNeeded(*layout) : 0;

    // The portable converters give what the SIMD ones give.
    Target portable(64, 64, 67);
    require(graphics::decodeBmp(bytes, portable.view(), graphics::Kernels::portable) == result);
    require(portable.pixels == fixed.pixels);

    // Fed in pieces, as a load reads, the file decodes as it does whole.
    if (layout) {
        Target pieces(64, 64, 67);
        graphics::BmpDecoder decoder(*layout, pieces.view());
        const std::size_t piece = size % 61 + 1;
        for (std::size_t at = 0; at < size; at += piece) decoder.feed(bytes.subspan(at, std::min(piece, size - at)));
        require(decoder.finish() == result);
        require(pieces.pixels == fixed.pixels);
    }

    // RLE streams may run past their stated size, so only rows are compared.
    const std::int32_t compression = readI32(bytes, 30);
    const bool runLength = readI32(bytes, 14) != 12 && (compression == 1 || compression == 2);
    if (needed != 0 && needed < size && !runLength) {
        Target cut(64, 64, 67);
        decodeChecked(bytes.first(static_cast<std::size_t>(needed)), cut);
        require(cut.pixels == fixed.pixels);
    }

    // Row parts as a load that reads only where the page draws decodes them:
    // from a byte at a band's start to a row's end, each from its own bytes.
    if (layout && (layout->coding == graphics::BmpCoding::rows || layout->coding == graphics::BmpCoding::bitFields)) {
        const std::uint64_t paletteEnd = layout->paletteStart + layout->paletteEntries * layout->paletteEntryBytes;
        const std::span<const std::uint8_t> palette =
            layout->paletteStart < size
                ? bytes.subspan(layout->paletteStart)
                      .first(std::min<std::uint64_t>(paletteEnd - layout->paletteStart, size - layout->paletteStart))
                : std::span<const std::uint8_t>();
        const graphics::BmpRowParts parts(*layout, palette);
        const std::uint64_t width = std::min<std::uint64_t>(layout->width, 64);
        const std::uint64_t rows = std::min<std::uint64_t>(layout->height, 64);
        const std::uint64_t held = parts.storedRowsHeld(size, width);
        const std::uint64_t first = size % 2 ? 8 : 0;
        for (std::uint64_t y = 0; first < width && y < rows; ++y) {
            const std::uint64_t stored = layout->topDown ? y : layout->height - 1 - y;
            if (stored >= held) continue;
            const std::uint64_t at = parts.offsetOf(first, y);
            const std::uint64_t count = width - first;
            require(at + parts.bytesFor(count) <= size);
            std::vector<Pixel> part(count);
            parts.decode(bytes.subspan(at, parts.bytesFor(count)), part.data(), static_cast<std::ptrdiff_t>(count));
            for (std::uint64_t x = 0; x < count; ++x)
                require(part[x] == fixed.pixels[static_cast<std::size_t>(y * 67 + first + x)]);
        }
    }

    // A target sized as the font sizes its sheet, from offsets 18 and 22,
    // clamped so memory stays small.
    const int width = std::clamp(std::abs(readI32(bytes, 18) % 4096), 1, 300);
    const int height = std::clamp(std::abs(readI32(bytes, 22) % 4096), 1, 300);
    Target sized(width, height, width);
    require((decodeChecked(bytes, sized) == BmpResult::refused) == (result == BmpResult::refused));
    return 0;
}
