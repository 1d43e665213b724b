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
#include "core/bmp_decode.h"

#include <algorithm>
#include <cstring>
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

bool runLength(const BmpLayout& layout) { return layout.coding == BmpCoding::rle8 || layout.coding == BmpCoding::rle4; }

// Whether count bytes are all zero, as rows read from a hole in a sparse
// file are; a block at a time, stopping at the first that is not.
bool allZero(const std::uint8_t* bytes, std::uint64_t count)
{
    std::uint64_t i = 0;
    for (; i + 64 <= count; i += 64) {
        std::uint64_t words[8];
        std::memcpy(words, bytes + i, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) != 0) return false;
    }
    for (; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

}  // namespace

BmpDecoder::BmpDecoder(const BmpLayout& layout, PixelTarget target, Kernels kernels)
    : layout(layout), target(target), kernels(kernels),
      commonWidth(std::min<std::uint64_t>(layout.width, std::max(target.width, 0))),
      commonHeight(std::min<std::uint64_t>(layout.height, std::max(target.height, 0))),
      paletteEnd(layout.paletteStart + layout.paletteEntries * layout.paletteEntryBytes)
{
    if (commonWidth == 0 || commonHeight == 0 || target.pixels == nullptr) {
        ended = BmpResult::decoded;
        return;
    }
    if (runLength(layout)) return;
    // In storage order, so the bytes are read front to back; a bottom-up
    // picture taller than the target starts with rows the target lacks.
    nextStored = layout.topDown ? 0 : layout.height - commonHeight;
    endStored = layout.topDown ? commonHeight : layout.height;
    rowNeeds = (commonWidth * static_cast<std::uint64_t>(layout.bitsPerPixel) + 7) / 8;
    rowBuffer = LargeArray<std::uint8_t>(static_cast<std::size_t>(rowNeeds));
}

void BmpDecoder::feed(std::span<const std::uint8_t> bytes)
{
    const std::uint64_t start = position;
    position += bytes.size();
    if (ended) return;
    if (start < paletteEnd && position > layout.paletteStart) {
        const std::uint64_t from = std::max(start, layout.paletteStart);
        const std::uint64_t to = std::min(position, paletteEnd);
        std::memcpy(paletteBytes.data() + (from - layout.paletteStart), bytes.data() + (from - start), to - from);
    }
    if (position <= layout.dataOffset) return;
    if (!converter) converter.emplace(rowForm(), kernels);
    const std::uint64_t skipped = layout.dataOffset > start ? layout.dataOffset - start : 0;
    const std::span<const std::uint8_t> data = bytes.subspan(static_cast<std::size_t>(skipped));
    if (runLength(layout)) {
        feedCodes(data);
    } else {
        feedRows(data, start + skipped - layout.dataOffset);
    }
}

BmpResult BmpDecoder::finish() const
{
    if (ended) return *ended;
    if (runLength(layout)) {
        // Two bytes or more left over are a code cut short; one is no code.
        if (carried >= 2) return BmpResult::truncated;
        return runRow >= layout.height ? BmpResult::decoded : BmpResult::truncated;
    }
    return BmpResult::truncated;
}

bool BmpDecoder::wantsMore() const
{
    // Once every row is passed, RLE codes can only end the decode.
    return !ended && !(runLength(layout) && runRow >= layout.height);
}

namespace {

// palette holds the file's palette bytes; entries it cuts short read as zero.
RowForm rowFormOf(const BmpLayout& layout, std::span<const std::uint8_t> palette)
{
    RowForm form{layout.bitsPerPixel, layout.masks, {}};
    form.palette.fill(opaque);
    for (std::uint64_t i = 0; i < layout.paletteEntries; ++i) {
        std::array<std::uint8_t, 3> entry{};
        const std::uint64_t at = i * layout.paletteEntryBytes;
        for (std::size_t c = 0; c < 3; ++c)
            if (at + c < palette.size()) entry[c] = palette[at + c];
        form.palette[i] = opaque | static_cast<Pixel>(entry[2]) << 16 | static_cast<Pixel>(entry[1]) << 8 | entry[0];
    }
    return form;
}

}  // namespace

// Called once the pixel data starts, so the whole palette is in.
RowForm BmpDecoder::rowForm() const { return rowFormOf(layout, paletteBytes); }

// A row is converted where it lies in the bytes fed when all of the part
// the target takes is there, else gathered into the row buffer first. at is
// where data starts, counted from the start of the pixel data.
void BmpDecoder::feedRows(std::span<const std::uint8_t> data, std::uint64_t at)
{
    const std::uint64_t end = at + data.size();
    while (nextStored < endStored) {
        const std::uint64_t wanted = saturatingAdd(saturatingMultiply(nextStored, layout.rowBytes), gathered);
        if (wanted >= end) return;
        const std::uint8_t* from = data.data() + (wanted - at);
        const std::uint64_t here = end - wanted;
        if (gathered == 0 && here >= rowNeeds) {
            putRow(from);
            continue;
        }
        const std::uint64_t take = std::min(rowNeeds - gathered, here);
        std::memcpy(rowBuffer.data() + gathered, from, take);
        gathered += take;
        if (gathered < rowNeeds) return;
        gathered = 0;
        putRow(rowBuffer.data());
    }
}

void BmpDecoder::putRow(const std::uint8_t* bytes)
{
    const std::uint64_t y = layout.topDown ? nextStored : layout.height - 1 - nextStored;
    if (++nextStored == endStored) ended = BmpResult::decoded;
    const bool whole = commonWidth == static_cast<std::uint64_t>(target.width);
    // A row of zero bytes is one colour: an image takes it as that colour
    // without writing its pixels, so what a sparse file leaves unwritten
    // costs no memory here either.
    if (target.rows && whole && allZero(bytes, rowNeeds)) {
        const std::array<std::uint8_t, 4> zeros{};
        Pixel colour = 0;
        converter->convert(zeros.data(), &colour, 1);
        fillRow(target, y, colour);
        return;
    }
    converter->convert(bytes, rowToWrite(target, y, whole), static_cast<std::ptrdiff_t>(commonWidth));
}

// Codes cut by the end of what was fed wait in carry for the rest: a code
// is at most 2 + 255 bytes, so carry always ends up holding a whole one.
void BmpDecoder::feedCodes(std::span<const std::uint8_t> data)
{
    const std::uint8_t* at = data.data();
    const std::uint8_t* const end = at + data.size();
    if (carried > 0) {
        const std::size_t before = carried;
        const std::size_t taken = std::min<std::size_t>(carry.size() - carried, data.size());
        std::memcpy(carry.data() + carried, at, taken);
        carried += taken;
        const std::size_t used =
            static_cast<std::size_t>(decodeCodes(carry.data(), carry.data() + carried) - carry.data());
        if (used == 0) return;  // still cut short: everything fed is in carry
        // The first code in carry was complete, so it used the bytes carried
        // before and some of data; whatever else it decoded came from data too.
        at += used - before;
        carried = 0;
        if (ended) return;
    }
    const std::uint8_t* left = decodeCodes(at, end);
    if (ended) return;
    carried = static_cast<std::size_t>(end - left);
    std::memcpy(carry.data(), left, carried);
}

// RLE codes, two bytes each: (n > 0, v) a run of n pixels of v (RLE4: the
// two nibbles of v by turns); (0, 0) end of line; (0, 1) end of bitmap;
// (0, 2) then dx, dy: move right and up; (0, n >= 3) n pixels stored as
// they are, padded to 16 bits. Decodes the whole codes in [at, end) and
// gives where the first one cut short starts.
const std::uint8_t* BmpDecoder::decodeCodes(const std::uint8_t* at, const std::uint8_t* end)
{
    if (padPending && at < end) {
        ++at;
        padPending = false;
    }
    // The pen and the rest live in locals while codes are decoded: pixel
    // stores could alias members, and would make every code reload them.
    const bool fourBit = layout.coding == BmpCoding::rle4;
    const std::uint64_t height = layout.height;
    const std::uint64_t width = commonWidth;
    const std::uint64_t rowsTaken = commonHeight;
    const RowConverter& colours = *converter;
    std::uint64_t x = runX;
    std::uint64_t row = runRow;  // from the bottom
    std::optional<BmpResult> result;
    std::uint64_t rowOfPixels = most;  // the row pixels points at
    Pixel* pixels = nullptr;

    // Puts pixels x .. x + count - 1 of the current row, dropping those past
    // the right edge (encoders may round odd RLE4 rows up to whole bytes),
    // through fill(out, n), which writes the run's first n pixels; false
    // when the row lies above the picture.
    const auto putRun = [&](std::uint64_t count, auto fill) {
        if (row >= height) return false;
        const std::uint64_t y = height - 1 - row;
        if (y < rowsTaken && x < width) {
            if (y != rowOfPixels) {
                pixels = rowToWrite(target, y, false);
                rowOfPixels = y;
            }
            fill(pixels + x, std::min(x + count, width) - x);
        }
        x += count;
        return true;
    };

    while (end - at >= 2) {
        const std::uint8_t count = at[0];
        const std::uint8_t value = at[1];
        if (count > 0) {
            at += 2;
            const Pixel first = colours.colour(fourBit ? value >> 4 : value);
            const Pixel second = fourBit ? colours.colour(value & 0x0F) : first;
            const bool inside = putRun(count, [&](Pixel* out, std::uint64_t n) {
                if (!fourBit) {
                    std::fill_n(out, n, first);
                    return;
                }
                for (std::uint64_t i = 0; i < n; ++i) out[i] = i % 2 ? second : first;
            });
            if (!inside) {
                result = BmpResult::truncated;
                break;
            }
            continue;
        }
        if (value == 0) {
            x = 0;
            ++row;
            at += 2;
            continue;
        }
        if (value == 1) {
            result = BmpResult::decoded;
            at += 2;
            break;
        }
        if (value == 2) {
            if (end - at < 4) break;
            x += at[2];
            row += at[3];
            at += 4;
            continue;
        }
        const std::uint64_t dataBytes = fourBit ? (value + 1) / 2 : value;
        if (static_cast<std::uint64_t>(end - at) < 2 + dataBytes) break;
        const std::uint8_t* run = at + 2;
        const bool inside = putRun(value, [&](Pixel* out, std::uint64_t n) {
            if (!fourBit) {
                for (std::uint64_t i = 0; i < n; ++i) out[i] = colours.colour(run[i]);
                return;
            }
            for (std::uint64_t i = 0; i < n; ++i) out[i] = colours.colour(i % 2 ? run[i / 2] & 0x0F : run[i / 2] >> 4);
        });
        if (!inside) {
            result = BmpResult::truncated;
            break;
        }
        at += 2 + dataBytes;
        // The pad byte may be missing at the very end of the data.
        if (dataBytes % 2 != 0) {
            if (at < end) {
                ++at;
            } else {
                padPending = true;
            }
        }
    }
    runX = x;
    runRow = row;
    ended = result;
    return at;
}

BmpRowParts::BmpRowParts(const BmpLayout& layout, std::span<const std::uint8_t> palette, Kernels kernels)
    : layout(layout), converter(rowFormOf(layout, palette), kernels)
{
}

std::uint64_t BmpRowParts::offsetOf(std::uint64_t x, std::uint64_t y) const
{
    const std::uint64_t stored = layout.topDown ? y : layout.height - 1 - y;
    return layout.dataOffset + stored * layout.rowBytes + x * static_cast<std::uint64_t>(layout.bitsPerPixel) / 8;
}

std::uint64_t BmpRowParts::storedRowsHeld(std::uint64_t fileSize, std::uint64_t width) const
{
    const std::uint64_t firstRowEnd = saturatingAdd(layout.dataOffset, bytesFor(width));
    if (fileSize < firstRowEnd) return 0;
    return std::min(layout.height, (fileSize - firstRowEnd) / layout.rowBytes + 1);
}

void BmpRowParts::decode(std::span<const std::uint8_t> bytes, Pixel* out, std::ptrdiff_t count) const
{
    if (count <= 0 || bytes.size() < bytesFor(static_cast<std::uint64_t>(count))) return;
    converter.convert(bytes.data(), out, count);
}

BmpResult decodeBmp(std::span<const std::uint8_t> bytes, const BmpLayout& layout, PixelTarget target, Kernels kernels)
{
    BmpDecoder decoder(layout, target, kernels);
    decoder.feed(bytes);
    return decoder.finish();
}

BmpResult decodeBmp(std::span<const std::uint8_t> bytes, PixelTarget target, Kernels kernels)
{
    const std::optional<BmpLayout> layout = readBmpLayout(bytes);
    return layout ? decodeBmp(bytes, *layout, target, kernels) : BmpResult::refused;
}

std::uint64_t bmpBytesNeeded(const BmpLayout& layout)
{
    std::uint64_t pixelBytes = saturatingMultiply(layout.rowBytes, layout.height);
    if (runLength(layout)) {
        const std::uint64_t worstCase =
            saturatingAdd(saturatingMultiply(layout.height, saturatingAdd(2 * layout.width, 2)), 2);
        const bool sane = layout.imageSizeField != 0 && layout.imageSizeField <= worstCase;
        pixelBytes = sane ? layout.imageSizeField : worstCase;
    }
    const std::uint64_t paletteEnd = layout.paletteStart + layout.paletteEntries * layout.paletteEntryBytes;
    return std::max(saturatingAdd(layout.dataOffset, pixelBytes), paletteEnd);
}

}  // namespace graphics
