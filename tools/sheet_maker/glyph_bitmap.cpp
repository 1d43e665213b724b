/*
 * Converts a FreeType bitmap of several pixel modes into one coverage byte a pixel.
 * readGlyphBitmap looks up the mode's layout, refuses unreadable input before touching the buffer,
 * then derives the glyph's size and fills it row by row. Packed and gray values are stretched to 0
 * to 255, while subpixel modes are averaged.
 */
#include "glyph_bitmap.h"

#include <cstdlib>

namespace sheetmaker {

namespace {

struct ModeLayout {
    int bitsPerPixel;  // of one bitmap pixel; lcd's are bytes of one colour
    int across;        // bitmap pixels side by side that make one glyph pixel
    int down;          // and one above the other
};

// Decides which modes are readable at all; on false, layout is left as it was. A mode added here
// also needs a case in readGlyphBitmap's pixel loop, or it would fall into the bgra default.
bool layoutOf(int pixelMode, ModeLayout& layout)
{
    switch (pixelMode) {
    case FT_PIXEL_MODE_MONO: layout = {1, 1, 1}; return true;
    case FT_PIXEL_MODE_GRAY: layout = {8, 1, 1}; return true;
    case FT_PIXEL_MODE_GRAY2: layout = {2, 1, 1}; return true;
    case FT_PIXEL_MODE_GRAY4: layout = {4, 1, 1}; return true;
    case FT_PIXEL_MODE_LCD: layout = {8, 3, 1}; return true;
    case FT_PIXEL_MODE_LCD_V: layout = {8, 1, 3}; return true;
    case FT_PIXEL_MODE_BGRA: layout = {32, 1, 1}; return true;
    default: return false;
    }
}

// The value of bitmap pixel column of a row, in the mode's own levels.
unsigned packedValue(const unsigned char* row, unsigned column, int bitsPerPixel)
{
    // The leftmost pixel sits in the highest bits. At 2 bits, column 5 is in byte 1 with shift (4
    // - 1 - 1) * 2 = 4.
    const unsigned perByte = 8u / static_cast<unsigned>(bitsPerPixel);
    const unsigned shift = (perByte - 1 - column % perByte) * static_cast<unsigned>(bitsPerPixel);
    return (row[column / perByte] >> shift) & ((1u << bitsPerPixel) - 1);
}

std::uint8_t scaled(unsigned value, unsigned highest)
{
    // Caps values above the stated maximum, which would otherwise pass 255 and wrap in the cast.
    // Below it, half of highest is added to round to nearest: 2 of 3 gives 511 / 3 = 170.
    if (value >= highest) {
        return 255;
    }
    return static_cast<std::uint8_t>((value * 255u + highest / 2) / highest);
}

}  // namespace

std::string pixelModeName(int pixelMode)
{
    switch (pixelMode) {
    case FT_PIXEL_MODE_NONE: return "none";
    case FT_PIXEL_MODE_MONO: return "mono";
    case FT_PIXEL_MODE_GRAY: return "gray";
    case FT_PIXEL_MODE_GRAY2: return "gray2";
    case FT_PIXEL_MODE_GRAY4: return "gray4";
    case FT_PIXEL_MODE_LCD: return "lcd";
    case FT_PIXEL_MODE_LCD_V: return "lcd_v";
    case FT_PIXEL_MODE_BGRA: return "bgra";
    default: return "unknown (" + std::to_string(pixelMode) + ")";
    }
}

std::string readGlyphBitmap(const FT_Bitmap& bitmap, GlyphCoverage& glyph)
{
    // Cleared before the checks, so a refused bitmap leaves an empty glyph and not the previous
    // one.
    glyph = {};
    ModeLayout layout{};
    if (!layoutOf(bitmap.pixel_mode, layout)) {
        return "a bitmap in the pixel mode " + pixelModeName(bitmap.pixel_mode) + ", which gridview-sheet cannot read";
    }
    // The width already counts each lcd colour byte, so only the bits of one bitmap pixel are
    // multiplied in; 64 bits keep the product from wrapping.
    const std::uint64_t rowBits = static_cast<std::uint64_t>(bitmap.width) * static_cast<unsigned>(layout.bitsPerPixel);
    // A bitmap with no rows or no width skips this check, may have a null buffer, and yields empty
    // coverage with no error.
    if (bitmap.rows > 0 && bitmap.width > 0 &&
        (bitmap.buffer == nullptr || static_cast<std::uint64_t>(std::abs(bitmap.pitch)) * 8 < rowBits)) {
        return "a " + pixelModeName(bitmap.pixel_mode) + " bitmap whose rows are shorter than its width";
    }
    // An lcd bitmap 30 wide gives 10 glyph pixels; a remainder that does not fill a whole pixel is
    // dropped.
    glyph.width = static_cast<int>(bitmap.width) / layout.across;
    glyph.rows = static_cast<int>(bitmap.rows) / layout.down;
    glyph.coverage.assign(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.rows), 0);
    const int pitch = bitmap.pitch;
    // Takes a bitmap row counted from the top, for either sign of the pitch. With 4 rows and a
    // negative pitch, row 0 lies three row lengths into the buffer.
    const auto bitmapRow = [&](int row) {
        return pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * pitch
                          : bitmap.buffer + static_cast<std::ptrdiff_t>(bitmap.rows - 1 - row) * -pitch;
    };
    // The highest gray value: 256 levels give 255, which leaves values unchanged. Counts of 0 or 1
    // are read as the full range too.
    const unsigned grayLevels = bitmap.num_grays > 1 ? bitmap.num_grays - 1u : 255u;
    for (int row = 0; row < glyph.rows; ++row) {
        std::uint8_t* target = glyph.coverage.data() + static_cast<std::size_t>(row) * glyph.width;
        for (int column = 0; column < glyph.width; ++column) {
            const auto x = static_cast<unsigned>(column);
            switch (bitmap.pixel_mode) {
            case FT_PIXEL_MODE_MONO: target[column] = packedValue(bitmapRow(row), x, 1) != 0 ? 255 : 0; break;
            case FT_PIXEL_MODE_GRAY: target[column] = scaled(bitmapRow(row)[x], grayLevels); break;
            case FT_PIXEL_MODE_GRAY2: target[column] = scaled(packedValue(bitmapRow(row), x, 2), 3); break;
            case FT_PIXEL_MODE_GRAY4: target[column] = scaled(packedValue(bitmapRow(row), x, 4), 15); break;
            case FT_PIXEL_MODE_LCD: {
                const unsigned char* rgb = bitmapRow(row) + 3 * x;
                // The added 1 rounds the mean to nearest: 255, 255 and 254 add up to 764, and 765
                // / 3 = 255.
                target[column] = static_cast<std::uint8_t>((rgb[0] + rgb[1] + rgb[2] + 1u) / 3u);
                break;
            }
            case FT_PIXEL_MODE_LCD_V: {
                // Each of the three rows is looked up on its own, so the sum is right for a
                // bottom-first buffer as well.
                const unsigned sum = bitmapRow(3 * row)[x] + bitmapRow(3 * row + 1)[x] + bitmapRow(3 * row + 2)[x];
                target[column] = static_cast<std::uint8_t>((sum + 1u) / 3u);
                break;
            }
            default: target[column] = bitmapRow(row)[4 * x + 3]; break;  // bgra: the alpha
            }
        }
    }
    return "";
}

}  // namespace sheetmaker
