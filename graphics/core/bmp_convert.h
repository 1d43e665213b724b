// Turning one stored BMP row into pixels: a converter per stored form,
// chosen and prepared once a decode, with SIMD kernels where the CPU has
// them. The decoder (bmp_decode.cpp) knows the format; this knows only how
// the bytes of a row become 0xAARRGGBB.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics.h"

namespace graphics {

// Which kernels convert rows: the fastest this CPU runs, or the portable
// ones alone, so both can be checked on every form.
enum class Kernels { fastest, portable };

// A stored row's form, as the header gives it.
struct RowForm {
    int bitsPerPixel = 0;                  // 1, 4, 8, 16, 24 or 32
    std::array<std::uint32_t, 4> masks{};  // 16 and 32 bits: red, green, blue, alpha
    std::array<Pixel, 256> palette{};      // 1, 4 and 8 bits; entries past the palette are black
};

// One channel of a packed pixel: cut out, then widened to 8 bits by
// repeating its bits (v * (1 + 2^w + 2^2w ...) >> shift) or cut to its top
// 8 bits (multiplier 1), and put at its place in 0xAARRGGBB. All plain
// integer steps with constants fixed a decode, so loops vectorise.
struct ChannelWidening {
    std::uint32_t low = 0;
    std::uint32_t valueMask = 0;
    std::uint32_t multiplier = 0;
    std::uint32_t shift = 0;
    std::uint32_t place = 0;

    ChannelWidening() = default;
    ChannelWidening(std::uint32_t mask, std::uint32_t place);

    Pixel apply(std::uint32_t packed) const
    {
        return ((((packed >> low) & valueMask) * multiplier >> shift) & 0xFF) << place;
    }
};

struct PixelWidening {
    std::array<ChannelWidening, 4> channels;  // red, green, blue, alpha
    Pixel constant = 0;

    Pixel apply(std::uint32_t packed) const
    {
        return constant | channels[0].apply(packed) | channels[1].apply(packed) | channels[2].apply(packed) |
               channels[3].apply(packed);
    }
};

// Holds no heap memory, so making one cannot fail half-way through a load.
class RowConverter {
public:
    explicit RowConverter(const RowForm& form, Kernels kernels = Kernels::fastest);

    // Bytes a row of count pixels reads.
    std::uint64_t bytesFor(std::uint64_t count) const { return (count * bitsPerPixel + 7) / 8; }

    // Pixel counts are std::ptrdiff_t: a row may hold up to 2^30 pixels, and
    // their byte offsets, three or four bytes a pixel, would pass int.
    void convert(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const;

    Pixel colour(std::uint8_t index) const { return palette[index]; }

private:
    enum class Kind { paletted, bgr, bgrSsse3, bgra, packed, packed16Sse2 };

    void preparePalette();
    void convertPaletted(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const;
    template <int perByte>
    void convertSpread(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const;
    void convertBgra(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const;

    int bitsPerPixel;
    Kind kind = Kind::paletted;
    std::array<Pixel, 256> palette{};
    // Beside the palette, the pixels of every byte value: eight for 1 bit,
    // two for 4 bits, so a stored byte becomes one copy.
    std::array<Pixel, 256 * 8> byteSpread{};
    Pixel keep = 0xFFFFFFFF;
    PixelWidening widening;
};

}  // namespace graphics
