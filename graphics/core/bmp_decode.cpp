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
#include <limits>

namespace graphics {
namespace {

constexpr std::uint64_t fileHeaderBytes = 14;
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
constexpr Pixel opaque = 0xFF000000;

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

}  // namespace

// The one guard: every check a form must pass, before anything is written.
std::optional<BmpLayout> readBmpLayout(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < fileHeaderBytes + 4 || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
    const std::uint32_t headerSize = readU32(bytes, 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return std::nullopt;
    if (bytes.size() < fileHeaderBytes + headerSize) return std::nullopt;

    BmpLayout layout;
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
    case 0: layout.coding = BmpCoding::rows; break;
    case 1:
    case 2:
        if (bpp != (compression == 1 ? 8 : 4) || layout.topDown) return std::nullopt;
        layout.coding = compression == 1 ? BmpCoding::rle8 : BmpCoding::rle4;
        break;
    case 3:
        if (bpp != 16 && bpp != 32) return std::nullopt;
        layout.coding = BmpCoding::bitFields;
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
    if (bpp == 16 || bpp == 32) {
        if (layout.coding != BmpCoding::bitFields)
            layout.masks = bpp == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                     : std::array<std::uint32_t, 4>{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    }
    layout.rowBytes = (layout.width * static_cast<std::uint64_t>(bpp) + 31) / 32 * 4;
    return layout;
}

namespace {

RowForm rowForm(std::span<const std::uint8_t> bytes, const BmpLayout& layout)
{
    RowForm form{layout.bitsPerPixel, layout.masks, {}};
    std::array<Pixel, 256>& table = form.palette;
    table.fill(opaque);
    const std::uint64_t present =
        bytes.size() > layout.paletteStart ? (bytes.size() - layout.paletteStart) / layout.paletteEntryBytes : 0;
    const std::uint64_t entries = std::min(layout.paletteEntries, present);
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = bytes.data() + layout.paletteStart + i * layout.paletteEntryBytes;
        table[i] = opaque | static_cast<Pixel>(entry[2]) << 16 | static_cast<Pixel>(entry[1]) << 8 | entry[0];
    }
    return form;
}

Pixel* targetRow(PixelTarget target, std::uint64_t y)
{
    return target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride;
}

BmpResult decodeRows(std::span<const std::uint8_t> bytes, const BmpLayout& layout, PixelTarget target,
                     std::uint64_t commonWidth, std::uint64_t commonHeight, Kernels kernels)
{
    const RowConverter converter(rowForm(bytes, layout), kernels);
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
BmpResult decodeRunLength(std::span<const std::uint8_t> bytes, const BmpLayout& layout, PixelTarget target,
                          std::uint64_t commonWidth, std::uint64_t commonHeight, Kernels kernels)
{
    const RowConverter converter(rowForm(bytes, layout), kernels);
    const bool fourBit = layout.coding == BmpCoding::rle4;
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

BmpResult decodeBmp(std::span<const std::uint8_t> bytes, const BmpLayout& layout, PixelTarget target, Kernels kernels)
{
    const std::uint64_t commonWidth = std::min<std::uint64_t>(layout.width, std::max(target.width, 0));
    const std::uint64_t commonHeight = std::min<std::uint64_t>(layout.height, std::max(target.height, 0));
    if (commonWidth == 0 || commonHeight == 0 || target.pixels == nullptr) return BmpResult::decoded;
    if (layout.coding == BmpCoding::rle8 || layout.coding == BmpCoding::rle4)
        return decodeRunLength(bytes, layout, target, commonWidth, commonHeight, kernels);
    return decodeRows(bytes, layout, target, commonWidth, commonHeight, kernels);
}

BmpResult decodeBmp(std::span<const std::uint8_t> bytes, PixelTarget target, Kernels kernels)
{
    const std::optional<BmpLayout> layout = readBmpLayout(bytes);
    return layout ? decodeBmp(bytes, *layout, target, kernels) : BmpResult::refused;
}

std::uint64_t bmpBytesNeeded(const BmpLayout& layout)
{
    std::uint64_t pixelBytes = saturatingMultiply(layout.rowBytes, layout.height);
    if (layout.coding == BmpCoding::rle8 || layout.coding == BmpCoding::rle4) {
        const std::uint64_t worstCase =
            saturatingAdd(saturatingMultiply(layout.height, saturatingAdd(2 * layout.width, 2)), 2);
        const bool sane = layout.imageSizeField != 0 && layout.imageSizeField <= worstCase;
        pixelBytes = sane ? layout.imageSizeField : worstCase;
    }
    const std::uint64_t paletteEnd = layout.paletteStart + layout.paletteEntries * layout.paletteEntryBytes;
    return std::max(saturatingAdd(layout.dataOffset, pixelBytes), paletteEnd);
}

}  // namespace graphics
