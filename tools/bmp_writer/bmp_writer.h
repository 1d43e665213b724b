// Writes BMP files in any of the forms gridview reads, and some it refuses.
// Used by the tests to make fixtures in code and by the sheet maker.
//
// Every field can be forced to a value of the caller's choosing, so tests can
// make files a reader must refuse; the writer never checks a form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bmpwriter {

struct BmpForm {
    int headerSize = 40;    // 12, 40, 56, 108, 124; others are written as given
    int bitsPerPixel = 24;  // 1, 4, 8, 16, 24, 32; others are written as given
    int compression = 0;    // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, others as given
    bool topDown = false;
    int planes = 1;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha, for compression 3
    std::vector<std::uint32_t> palette{};  // 0x00RRGGBB; empty: made from the picture's colours

    // Bit fields after a 40-byte header are three dwords; this adds the
    // alpha mask as a fourth.
    bool alphaMaskAfterHeader = false;
    // For 8 bits or fewer: picture values are palette indices, stored as
    // given, so an index may lie beyond the palette.
    bool pictureHoldsIndices = false;

    // Fields written as given instead of as the picture implies.
    std::array<char, 2> signature{'B', 'M'};
    std::optional<std::int64_t> widthField{};   // cut to 16 bits in a 12-byte header
    std::optional<std::int64_t> heightField{};  // likewise; topDown is not applied to it
    // Default: the palette's size when below 2^bpp, else 0. In a 12-byte
    // header, which has no such field, the palette is written full (padded
    // with black) or cut to this many entries.
    std::optional<std::uint32_t> colorsUsed{};
    std::optional<std::uint32_t> imageSizeField{};  // default: the pixel data's size
    std::optional<std::uint32_t> fileSizeField{};   // default: the file's size
    // bfOffBits. Larger than where the pixel data would start: zero bytes
    // fill the gap, so the data starts there. Smaller: only the field changes.
    std::optional<std::uint32_t> dataOffset{};
    // Stored in place of the encoded picture (e.g. hand-made RLE codes).
    std::optional<std::vector<std::uint8_t>> pixelData{};
};

// picture holds width * height pixels 0xAARRGGBB, rows top to bottom. For 8
// bits or fewer every pixel's low 24 bits must be in the palette (or, with
// pictureHoldsIndices, each value is the index). For 32 bits without bit
// fields the top byte is stored as the fourth byte. With bit fields each
// 8-bit channel is cut to its mask's width (its top bits kept) or widened by
// repeating its bits, and alpha is taken from the top byte. RLE forms are
// coded with runs and absolute runs, an end-of-line after each row and an
// end-of-bitmap.
std::vector<std::uint8_t> encodeBmp(int width, int height, std::span<const std::uint32_t> picture, const BmpForm& form);

bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace bmpwriter
