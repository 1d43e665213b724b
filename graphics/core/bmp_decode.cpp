// BMP fields as read here, all little-endian:
//
//   offset size  field
//   File header, 14 bytes
//     0    2   "BM"
//     2    4   file size           ignored: often wrong; the bytes given count
//     6    4   reserved            ignored
//    10    4   bfOffBits           where the pixel data starts
//   Core header (12 bytes)
//    14    4   header size = 12
//    18    2   width, unsigned
//    20    2   height, unsigned (always bottom-up)
//    22    2   planes = 1
//    24    2   bits per pixel
//    26        palette of 3-byte B, G, R entries
//   Information header (40, 56, 108 or 124 bytes)
//    14    4   header size
//    18    4   width, signed, above 0
//    22    4   height, signed, not 0; negative: top row stored first
//    26    2   planes = 1
//    28    2   bits per pixel
//    30    4   compression: 0 none, 1 RLE8, 2 RLE4, 3 bit fields
//    34    4   image size          only bounds RLE data; rows imply the rest
//    38    8   x, y resolution     ignored: pixels are drawn one for one
//    46    4   colours used        palette entries; 0 means 2^bpp
//    50    4   colours important   ignored: a hint for palette displays
//    54   16   R, G, B, A masks    56+ byte headers; used with compression 3
//    70   52   colour space, end points, gamma (108+)  ignored: stored values
//   122   16   intent, profile (124)                   are shown unmanaged
//    54   12   R, G, B masks after a 40-byte header with compression 3
//   after the header (and masks): palette of 4-byte B, G, R, unused entries
//   bfOffBits: rows padded to 4 bytes, bottom row first unless height < 0;
//              or RLE codes.
#include "bmp_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace graphics {
namespace {

constexpr std::uint64_t fileHeaderBytes = 14;
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
constexpr Pixel opaque = 0xFF000000;

enum class Coding { rows, bitFields, rle8, rle4 };

struct Layout {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    Coding coding = Coding::rows;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    std::uint64_t paletteStart = 0;
    std::uint64_t paletteEntries = 0;
    std::uint64_t paletteEntryBytes = 4;
    std::uint64_t dataOffset = 0;
    std::uint64_t rowBytes = 0;
    std::uint64_t imageSizeField = 0;
};

std::uint32_t readU16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return bytes[at] | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
}

std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return readU16(bytes, at) | readU16(bytes, at + 2) << 16;
}

std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b) { return a != 0 && b > most / a ? most : a * b; }

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return b > most - a ? most : a + b; }

// The one guard: every check a form must pass, before anything is written.
std::optional<Layout> readLayout(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < fileHeaderBytes + 4 || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
    const std::uint32_t headerSize = readU32(bytes, 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return std::nullopt;
    if (bytes.size() < fileHeaderBytes + headerSize) return std::nullopt;

    Layout layout;
    std::uint32_t planes = 0;
    std::uint32_t compression = 0;
    std::uint64_t colorsUsed = 0;
    if (headerSize == 12) {
        layout.width = readU16(bytes, 18);
        layout.height = readU16(bytes, 20);
        planes = readU16(bytes, 22);
        layout.bitsPerPixel = static_cast<int>(readU16(bytes, 24));
        layout.paletteEntryBytes = 3;
    } else {
        const auto width = static_cast<std::int32_t>(readU32(bytes, 18));
        const auto height = static_cast<std::int32_t>(readU32(bytes, 22));
        if (width <= 0) return std::nullopt;
        layout.width = static_cast<std::uint64_t>(width);
        layout.topDown = height < 0;
        layout.height = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
        planes = readU16(bytes, 26);
        layout.bitsPerPixel = static_cast<int>(readU16(bytes, 28));
        compression = readU32(bytes, 30);
        layout.imageSizeField = readU32(bytes, 34);
        colorsUsed = readU32(bytes, 46);
    }
    const int bpp = layout.bitsPerPixel;
    if (layout.width == 0 || layout.height == 0 || planes != 1) return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;

    std::uint64_t headersEnd = fileHeaderBytes + headerSize;
    switch (compression) {
    case 0: layout.coding = Coding::rows; break;
    case 1:
    case 2:
        if (bpp != (compression == 1 ? 8 : 4) || layout.topDown) return std::nullopt;
        layout.coding = compression == 1 ? Coding::rle8 : Coding::rle4;
        break;
    case 3:
        if (bpp != 16 && bpp != 32) return std::nullopt;
        layout.coding = Coding::bitFields;
        if (headerSize == 40) {
            headersEnd += 12;
            if (bytes.size() < headersEnd) return std::nullopt;
            for (std::size_t i = 0; i < 3; ++i) layout.masks[i] = readU32(bytes, 54 + 4 * i);
        } else {
            for (std::size_t i = 0; i < 4; ++i) layout.masks[i] = readU32(bytes, 54 + 4 * i);
        }
        break;
    default: return std::nullopt;
    }

    layout.dataOffset = readU32(bytes, 10);
    if (layout.dataOffset < headersEnd) return std::nullopt;
    layout.paletteStart = headersEnd;
    if (bpp <= 8) {
        const std::uint64_t full = std::uint64_t{1} << bpp;
        const std::uint64_t declared = colorsUsed == 0 || headerSize == 12 ? full : std::min(colorsUsed, full);
        const std::uint64_t room = (layout.dataOffset - headersEnd) / layout.paletteEntryBytes;
        layout.paletteEntries = std::min(declared, room);
    }
    layout.rowBytes = (layout.width * static_cast<std::uint64_t>(bpp) + 31) / 32 * 4;
    return layout;
}

std::array<Pixel, 256> paletteTable(std::span<const std::uint8_t> bytes, const Layout& layout)
{
    std::array<Pixel, 256> table;
    table.fill(opaque);
    const std::uint64_t present =
        bytes.size() > layout.paletteStart ? (bytes.size() - layout.paletteStart) / layout.paletteEntryBytes : 0;
    const std::uint64_t entries = std::min(layout.paletteEntries, present);
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = bytes.data() + layout.paletteStart + i * layout.paletteEntryBytes;
        table[i] = opaque | static_cast<Pixel>(entry[2]) << 16 | static_cast<Pixel>(entry[1]) << 8 | entry[0];
    }
    return table;
}

// One bit-field channel: cut out of the packed pixel, then widened to 8
// bits by repeating its bits (v * (1 + 2^w + 2^2w ...) >> shift) or cut to
// its top 8 bits (multiplier 1), and put at its place in 0xAARRGGBB. All
// plain integer steps with constants fixed a decode, so loops vectorise.
struct ChannelWidening {
    std::uint32_t low = 0;
    std::uint32_t valueMask = 0;
    std::uint32_t multiplier = 0;
    std::uint32_t shift = 0;
    std::uint32_t place = 0;

    ChannelWidening() = default;
    ChannelWidening(std::uint32_t mask, std::uint32_t place) : place(place)
    {
        if (mask == 0) return;
        low = static_cast<std::uint32_t>(std::countr_zero(mask));
        // A mask with gaps counts as the run from its lowest to its highest bit.
        const std::uint32_t width = 32 - static_cast<std::uint32_t>(std::countl_zero(mask)) - low;
        valueMask = static_cast<std::uint32_t>((std::uint64_t{1} << width) - 1);
        const std::uint32_t copies = width >= 8 ? 1 : (8 + width - 1) / width;
        for (std::uint32_t i = 0; i < copies; ++i) multiplier |= 1u << (i * width);
        shift = copies * width - 8;
    }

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

std::uint32_t loadU32(const std::uint8_t* at)
{
    return at[0] | static_cast<std::uint32_t>(at[1]) << 8 | static_cast<std::uint32_t>(at[2]) << 16 |
           static_cast<std::uint32_t>(at[3]) << 24;
}

// Pixel counts are std::ptrdiff_t: a row may hold up to 2^30 pixels, and
// their byte offsets, three or four bytes a pixel, would pass int.
void convertBgrPortable(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count)
{
    for (std::ptrdiff_t x = 0; x < count; ++x)
        out[x] = opaque | static_cast<Pixel>(in[3 * x + 2]) << 16 | static_cast<Pixel>(in[3 * x + 1]) << 8 | in[3 * x];
}

void convertPackedPortable(const PixelWidening& widening, int bytesPerPixel, const std::uint8_t* in, Pixel* out,
                           std::ptrdiff_t count)
{
    const PixelWidening here = widening;
    if (bytesPerPixel == 2) {
        for (std::ptrdiff_t x = 0; x < count; ++x)
            out[x] = here.apply(in[2 * x] | static_cast<std::uint32_t>(in[2 * x + 1]) << 8);
    } else {
        for (std::ptrdiff_t x = 0; x < count; ++x) out[x] = here.apply(loadU32(in + 4 * x));
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define GRIDVIEW_BMP_SSSE3 1
// Four pixels a shuffle. Each load takes 16 bytes of which 12 are used, so
// it stops while 16 bytes remain in the row; the rest go the portable way.
__attribute__((target("ssse3"))) void convertBgrSsse3(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque));
    std::ptrdiff_t x = 0;
    for (; x + 6 <= count; x += 4) {
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(stored, spread), alpha));
    }
    convertBgrPortable(in + 3 * x, out + x, count - x);
}
#endif

#ifdef __SSE2__
#define GRIDVIEW_BMP_SSE2 1
// Eight 16-bit pixels at a time in 16-bit lanes: every widening step of a
// 16-bit pixel fits 16 bits (a channel under 8 bits times its multiplier is
// below 2^15; a wider one has multiplier 1).
void convertPacked16Sse2(const PixelWidening& widening, const std::uint8_t* in, Pixel* out, std::ptrdiff_t count)
{
    struct Lanes {
        __m128i low, valueMask, multiplier, shift;
    };
    const auto lanesOf = [](const ChannelWidening& channel) {
        return Lanes{_mm_cvtsi32_si128(static_cast<int>(channel.low)),
                     _mm_set1_epi16(static_cast<short>(channel.valueMask & 0xFFFF)),
                     _mm_set1_epi16(static_cast<short>(channel.multiplier)),
                     _mm_cvtsi32_si128(static_cast<int>(channel.shift))};
    };
    const Lanes red = lanesOf(widening.channels[0]);
    const Lanes green = lanesOf(widening.channels[1]);
    const Lanes blue = lanesOf(widening.channels[2]);
    const __m128i low8 = _mm_set1_epi16(0xFF);
    const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
    const auto widen = [&](__m128i packed, const Lanes& lanes) {
        const __m128i value = _mm_and_si128(_mm_srl_epi16(packed, lanes.low), lanes.valueMask);
        return _mm_and_si128(_mm_srl_epi16(_mm_mullo_epi16(value, lanes.multiplier), lanes.shift), low8);
    };
    std::ptrdiff_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
        const __m128i greenBlue = _mm_or_si128(_mm_slli_epi16(widen(packed, green), 8), widen(packed, blue));
        const __m128i alphaRed = _mm_or_si128(widen(packed, red), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(greenBlue, alphaRed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(greenBlue, alphaRed));
    }
    convertPackedPortable(widening, 2, in + 2 * x, out + x, count - x);
}
#endif

// Turns one stored row into pixels; chosen and prepared once a decode.
class RowConverter {
public:
    RowConverter(std::span<const std::uint8_t> bytes, const Layout& layout) : bitsPerPixel(layout.bitsPerPixel)
    {
        if (bitsPerPixel <= 8) {
            preparePalette(bytes, layout);
            return;
        }
        if (bitsPerPixel == 24) {
            kind = Kind::bgr;
#ifdef GRIDVIEW_BMP_SSSE3
            if (__builtin_cpu_supports("ssse3")) kind = Kind::bgrSsse3;
#endif
            return;
        }
        std::array<std::uint32_t, 4> masks = layout.masks;
        if (layout.coding != Coding::bitFields) {
            masks = bitsPerPixel == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                       : std::array<std::uint32_t, 4>{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        }
        if (bitsPerPixel == 32 && masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF &&
            (masks[3] == 0xFF000000 || masks[3] == 0)) {
            kind = Kind::bgra;
            keep = masks[3] == 0 ? 0x00FFFFFF : 0xFFFFFFFF;
            return;
        }
        kind = Kind::packed;
        widening.channels = {ChannelWidening(masks[0], 16), ChannelWidening(masks[1], 8), ChannelWidening(masks[2], 0),
                             ChannelWidening(masks[3], 24)};
        if (bitsPerPixel == 16) {
            // 16-bit pixels are always opaque.
            widening.channels[3] = ChannelWidening();
            widening.constant = opaque;
        }
    }

    // Bytes a row of count pixels reads.
    std::uint64_t bytesFor(std::uint64_t count) const { return (count * bitsPerPixel + 7) / 8; }

    void convert(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const
    {
        switch (kind) {
        case Kind::paletted: convertPaletted(in, out, count); break;
        case Kind::bgr: convertBgrPortable(in, out, count); break;
        case Kind::bgrSsse3:
#ifdef GRIDVIEW_BMP_SSSE3
            convertBgrSsse3(in, out, count);
#endif
            break;
        case Kind::bgra: convertBgra(in, out, count); break;
        case Kind::packed:
#ifdef GRIDVIEW_BMP_SSE2
            if (bitsPerPixel == 16) {
                convertPacked16Sse2(widening, in, out, count);
                break;
            }
#endif
            convertPackedPortable(widening, bitsPerPixel / 8, in, out, count);
            break;
        }
    }

    Pixel colour(std::uint8_t index) const { return palette[index]; }

private:
    enum class Kind { paletted, bgr, bgrSsse3, bgra, packed };

    // Beside the palette, the pixels of every byte value: eight for 1 bit,
    // two for 4 bits, so a stored byte becomes one copy.
    void preparePalette(std::span<const std::uint8_t> bytes, const Layout& layout)
    {
        kind = Kind::paletted;
        palette = paletteTable(bytes, layout);
        if (bitsPerPixel == 8) return;
        const int perByte = 8 / bitsPerPixel;
        const unsigned indexMask = (1u << bitsPerPixel) - 1;
        byteSpread.resize(256 * static_cast<std::size_t>(perByte));
        for (unsigned value = 0; value < 256; ++value)
            for (int i = 0; i < perByte; ++i)
                byteSpread[value * perByte + i] = palette[(value >> (8 - bitsPerPixel * (i + 1))) & indexMask];
    }

    void convertPaletted(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const
    {
        if (bitsPerPixel == 8) {
            std::ptrdiff_t x = 0;
            // Four indices a load: a byte-wise loop gets vectorised into
            // scattered lane moves by some compilers.
            for (; x + 4 <= count; x += 4) {
                const std::uint32_t four = loadU32(in + x);
                out[x] = palette[four & 0xFF];
                out[x + 1] = palette[(four >> 8) & 0xFF];
                out[x + 2] = palette[(four >> 16) & 0xFF];
                out[x + 3] = palette[four >> 24];
            }
            for (; x < count; ++x) out[x] = palette[in[x]];
            return;
        }
        if (bitsPerPixel == 4) {
            convertSpread<2>(in, out, count);
        } else {
            convertSpread<8>(in, out, count);
        }
    }

    template <int perByte>
    void convertSpread(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const
    {
        const std::ptrdiff_t whole = count / perByte;
        for (std::ptrdiff_t i = 0; i < whole; ++i)
            std::memcpy(out + i * perByte, &byteSpread[in[i] * perByte], sizeof(Pixel) * perByte);
        for (std::ptrdiff_t x = whole * perByte; x < count; ++x) out[x] = byteSpread[in[whole] * perByte + x % perByte];
    }

    void convertBgra(const std::uint8_t* in, Pixel* out, std::ptrdiff_t count) const
    {
        if constexpr (std::endian::native == std::endian::little) {
            if (keep == 0xFFFFFFFF) {
                std::memcpy(out, in, static_cast<std::size_t>(count) * 4);
                return;
            }
        }
        const Pixel keepHere = keep;
        for (std::ptrdiff_t x = 0; x < count; ++x) out[x] = loadU32(in + 4 * x) & keepHere;
    }

    int bitsPerPixel;
    Kind kind = Kind::paletted;
    std::array<Pixel, 256> palette{};
    std::vector<Pixel> byteSpread;
    Pixel keep = 0xFFFFFFFF;
    PixelWidening widening;
};

Pixel* targetRow(PixelTarget target, std::uint64_t y)
{
    return target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride;
}

BmpResult decodeRows(std::span<const std::uint8_t> bytes, const Layout& layout, PixelTarget target,
                     std::uint64_t commonWidth, std::uint64_t commonHeight)
{
    const RowConverter converter(bytes, layout);
    const std::uint64_t rowNeeds = converter.bytesFor(commonWidth);
    const std::uint64_t available = bytes.size() > layout.dataOffset ? bytes.size() - layout.dataOffset : 0;
    // Stored rows 0 .. rowsPresent - 1 hold every byte the common area reads.
    const std::uint64_t rowsPresent = available >= rowNeeds ? (available - rowNeeds) / layout.rowBytes + 1 : 0;
    const std::uint8_t* data = bytes.data() + std::min<std::uint64_t>(layout.dataOffset, bytes.size());
    const auto convertRow = [&](std::uint64_t y) {
        const std::uint64_t stored = layout.topDown ? y : layout.height - 1 - y;
        if (stored >= rowsPresent) return false;
        converter.convert(data + stored * layout.rowBytes, targetRow(target, y),
                          static_cast<std::ptrdiff_t>(commonWidth));
        return true;
    };
    bool complete = true;
    // In storage order, so the bytes are read front to back.
    if (layout.topDown) {
        for (std::uint64_t y = 0; y < commonHeight; ++y) complete &= convertRow(y);
    } else {
        for (std::uint64_t y = commonHeight; y-- > 0;) complete &= convertRow(y);
    }
    return complete ? BmpResult::decoded : BmpResult::truncated;
}

// RLE codes, two bytes each: (n > 0, v) a run of n pixels of v (RLE4: the
// two nibbles of v by turns); (0, 0) end of line; (0, 1) end of bitmap;
// (0, 2) then dx, dy: move right and up; (0, n >= 3) n pixels stored as
// they are, padded to 16 bits.
BmpResult decodeRunLength(std::span<const std::uint8_t> bytes, const Layout& layout, PixelTarget target,
                          std::uint64_t commonWidth, std::uint64_t commonHeight)
{
    const RowConverter converter(bytes, layout);
    const bool fourBit = layout.coding == Coding::rle4;
    if (layout.dataOffset >= bytes.size()) return BmpResult::truncated;
    const std::uint8_t* at = bytes.data() + layout.dataOffset;
    const std::uint8_t* const end = bytes.data() + bytes.size();
    std::uint64_t x = 0;
    std::uint64_t stored = 0;  // rows from the bottom

    // Puts pixels x .. x + count - 1 of the current row, dropping those past
    // the right edge (encoders may round odd RLE4 rows up to whole bytes);
    // false when the row lies above the picture.
    const auto put = [&](std::uint64_t count, auto indexAt) {
        if (stored >= layout.height) return false;
        const std::uint64_t y = layout.height - 1 - stored;
        if (y < commonHeight && x < commonWidth) {
            Pixel* row = targetRow(target, y);
            const std::uint64_t last = std::min(x + count, commonWidth);
            for (std::uint64_t i = x; i < last; ++i) row[i] = converter.colour(indexAt(i - x));
        }
        x += count;
        return true;
    };

    while (end - at >= 2) {
        const std::uint8_t count = at[0];
        const std::uint8_t value = at[1];
        at += 2;
        if (count > 0) {
            const bool inside = put(count, [&](std::uint64_t i) -> std::uint8_t {
                return fourBit ? (i % 2 ? value & 0x0F : value >> 4) : value;
            });
            if (!inside) return BmpResult::truncated;
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            ++stored;
            break;
        case 1: return BmpResult::decoded;
        case 2:
            if (end - at < 2) return BmpResult::truncated;
            x += at[0];
            stored += at[1];
            at += 2;
            break;
        default: {
            const std::uint64_t dataBytes = fourBit ? (value + 1) / 2 : value;
            if (static_cast<std::uint64_t>(end - at) < dataBytes) return BmpResult::truncated;
            const std::uint8_t* run = at;
            const bool inside = put(value, [&](std::uint64_t i) -> std::uint8_t {
                return fourBit ? (i % 2 ? run[i / 2] & 0x0F : run[i / 2] >> 4) : run[i];
            });
            if (!inside) return BmpResult::truncated;
            at += std::min<std::uint64_t>(dataBytes + dataBytes % 2, static_cast<std::uint64_t>(end - at));
            break;
        }
        }
    }
    return stored >= layout.height ? BmpResult::decoded : BmpResult::truncated;
}

}  // namespace

BmpResult decodeBmp(std::span<const std::uint8_t> bytes, PixelTarget target)
{
    const std::optional<Layout> layout = readLayout(bytes);
    if (!layout) return BmpResult::refused;
    const std::uint64_t commonWidth = std::min<std::uint64_t>(layout->width, std::max(target.width, 0));
    const std::uint64_t commonHeight = std::min<std::uint64_t>(layout->height, std::max(target.height, 0));
    if (commonWidth == 0 || commonHeight == 0 || target.pixels == nullptr) return BmpResult::decoded;
    if (layout->coding == Coding::rle8 || layout->coding == Coding::rle4)
        return decodeRunLength(bytes, *layout, target, commonWidth, commonHeight);
    return decodeRows(bytes, *layout, target, commonWidth, commonHeight);
}

std::uint64_t bmpBytesNeeded(std::span<const std::uint8_t> head)
{
    const std::optional<Layout> layout = readLayout(head);
    if (!layout) return 0;
    std::uint64_t pixelBytes = saturatingMultiply(layout->rowBytes, layout->height);
    if (layout->coding == Coding::rle8 || layout->coding == Coding::rle4) {
        const std::uint64_t worstCase =
            saturatingAdd(saturatingMultiply(layout->height, saturatingAdd(2 * layout->width, 2)), 2);
        const bool sane = layout->imageSizeField != 0 && layout->imageSizeField <= worstCase;
        pixelBytes = sane ? layout->imageSizeField : worstCase;
    }
    const std::uint64_t paletteEnd = layout->paletteStart + layout->paletteEntries * layout->paletteEntryBytes;
    return std::max(saturatingAdd(layout->dataOffset, pixelBytes), paletteEnd);
}

}  // namespace graphics
