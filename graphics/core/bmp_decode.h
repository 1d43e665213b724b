// BMP decoding over bytes in memory, given whole or fed in pieces. No
// files, no globals: the file-reading load (loadBmp) wraps it.
//
// Forms read: headers of 12 (core), 40, 56, 108 and 124 bytes; one plane;
// 1, 4, 8, 16, 24 and 32 bits a pixel; no compression, bit fields (16 and 32
// bits), RLE8 and RLE4 (bottom-up only). Everything else is refused.
//
// Colours come out as 0xAARRGGBB with top byte 0xFF, except 32-bit pixels:
// without bit fields the stored fourth byte as it is; with bit fields the
// alpha channel, or 0 when there is no alpha mask. Channels narrower than 8
// bits are widened by repeating their bits, wider ones keep their top 8 bits.
//
// Choices where files can be odd:
// - A bit-field mask with gaps is read as the run from its lowest to its
//   highest set bit. Bit fields after a 40-byte header are three masks (red,
//   green, blue): there is no alpha there.
// - A core header's width and height are unsigned 16-bit: such a file is
//   always stored bottom-up.
// - A row is converted only when the bytes of its part inside the common
//   area are all present; a row cut short is left as the target held it.
// - Into an image, whose rows hold pixels only once written (RowMarks), a
//   row the file gives whole is stored without being filled first, and a
//   row of zero bytes only sets the colour its mark reads as.
// - The palette holds biClrUsed entries (0: 2^bpp), never more than 2^bpp
//   nor more than fit before the pixel data; a core header's palette is as
//   long as fits before the pixel data. An index past the palette is black.
// - RLE: end-of-bitmap ends the decode (decoded), whatever rows are left;
//   so does the data's end once every row has been passed. Pixels past the
//   right edge are dropped. A run above the top row, a code cut short, and
//   data that ends before the last row stop the decode (truncated); what
//   was written before stays.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/bmp_convert.h"
#include "core/image.h"

namespace graphics {

enum class BmpResult {
    decoded,    // every row of the common area was converted
    truncated,  // the pixel data ended early; rows converted before the end were written
    refused,    // not a BMP, or a form not read; the target is untouched
};

enum class BmpCoding { rows, bitFields, rle8, rle4 };

// What the headers say, checked: a form the decoder reads, with sizes that
// fit 64 bits. Made once a load by readBmpLayout.
struct BmpLayout {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    BmpCoding coding = BmpCoding::rows;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha; the standard ones without bit fields
    std::uint64_t paletteStart = 0;
    std::uint64_t paletteEntries = 0;
    std::uint64_t paletteEntryBytes = 4;
    std::uint64_t dataOffset = 0;
    std::uint64_t rowBytes = 0;  // stored, padded to 4 bytes
    std::uint64_t imageSizeField = 0;
};

// Reads the file header, the information header and any masks from a
// file's first bytes (pass at least bmpHeadBytes of them, or the whole file
// if shorter). Nothing when the form is refused.
constexpr std::size_t bmpHeadBytes = 14 + 124 + 12;
std::optional<BmpLayout> readBmpLayout(std::span<const std::uint8_t> bytes);

// How many leading bytes of the file the decoder can use, so a loader reads
// no more of a file than the picture needs. For RLE, whose size the picture
// does not imply, it is biSizeImage when that is not 0 and not above the
// worst case, else the worst case: two bytes a pixel plus an end-of-line a
// row and an end-of-bitmap. Clamped to 2^64 - 1.
std::uint64_t bmpBytesNeeded(const BmpLayout& layout);

// Decodes a BMP file fed in pieces, in order from its first byte: each row
// (or RLE code) is converted as soon as its bytes are in, so a load holds a
// piece of the file and at most one row, however large the file. decodeBmp
// is this fed once. Writes only target, as decodeBmp does.
class BmpDecoder {
public:
    // Gets the one buffer it needs here (std::bad_alloc when it cannot), so
    // running out of memory leaves the target untouched.
    BmpDecoder(const BmpLayout& layout, PixelTarget target, Kernels kernels = Kernels::fastest);

    // The file's next bytes.
    void feed(std::span<const std::uint8_t> bytes);

    // Whether further bytes could still write anything.
    bool wantsMore() const;

    // What came of the bytes fed, the file having ended after them.
    BmpResult finish() const;

private:
    RowForm rowForm() const;
    void feedRows(std::span<const std::uint8_t> data, std::uint64_t at);
    void putRow(const std::uint8_t* bytes);
    void feedCodes(std::span<const std::uint8_t> data);
    const std::uint8_t* decodeCodes(const std::uint8_t* at, const std::uint8_t* end);

    BmpLayout layout;
    PixelTarget target;
    Kernels kernels;
    std::uint64_t commonWidth;
    std::uint64_t commonHeight;
    std::uint64_t paletteEnd;
    std::uint64_t position = 0;      // bytes fed so far
    std::optional<BmpResult> ended;  // once nothing more can be written
    std::array<std::uint8_t, 256 * 4> paletteBytes{};
    std::optional<RowConverter> converter;  // made where the pixel data starts, the palette read

    // Rows: the next stored row wanted, the end of those the target takes,
    // and the row buffer for one that arrives in pieces.
    std::uint64_t nextStored = 0;
    std::uint64_t endStored = 0;
    std::uint64_t rowNeeds = 0;  // bytes of a row the target takes
    std::uint64_t gathered = 0;
    LargeArray<std::uint8_t> rowBuffer;

    // RLE: the pen, with rows counted from the bottom, and a code cut short.
    std::uint64_t runX = 0;
    std::uint64_t runRow = 0;
    std::array<std::uint8_t, 2 + 255> carry{};
    std::size_t carried = 0;
    bool padPending = false;
};

// Random access to the rows of an uncompressed BMP (rows or bit fields), for
// a load that reads only the parts of rows it wants: where each part lies in
// the file, and its decode from those bytes alone. Pictures rows are counted
// from the top, whichever way they are stored.
class BmpRowParts {
public:
    // palette: the file's bytes from layout.paletteStart on, as many as the
    // file holds of the palette (fewer read as zero).
    BmpRowParts(const BmpLayout& layout, std::span<const std::uint8_t> palette, Kernels kernels = Kernels::fastest);

    // Where pixel x of picture row y starts in the file; x * bitsPerPixel
    // must be a multiple of 8.
    std::uint64_t offsetOf(std::uint64_t x, std::uint64_t y) const;
    // Bytes from one row to the next in the file, and bytes count pixels take.
    std::uint64_t rowStride() const { return layout.rowBytes; }
    std::uint64_t bytesFor(std::uint64_t count) const { return converter.bytesFor(count); }
    // How many stored rows a file of fileSize bytes holds in full, counting
    // only the first width pixels of each, as the decoder counts them.
    std::uint64_t storedRowsHeld(std::uint64_t fileSize, std::uint64_t width) const;

    // Decodes count pixels from bytes, which must hold bytesFor(count).
    void decode(std::span<const std::uint8_t> bytes, Pixel* out, std::ptrdiff_t count) const;

private:
    BmpLayout layout;
    RowConverter converter;
};

// Decodes a BMP file's bytes, whose headers gave layout, into target. Only
// the area common to the picture and the target is written; everything
// else keeps what it held. Never reads outside bytes, whatever the headers
// claim.
BmpResult decodeBmp(std::span<const std::uint8_t> bytes, const BmpLayout& layout, PixelTarget target,
                    Kernels kernels = Kernels::fastest);

// The same, reading the layout from bytes first: refused when there is none.
BmpResult decodeBmp(std::span<const std::uint8_t> bytes, PixelTarget target, Kernels kernels = Kernels::fastest);

}  // namespace graphics
