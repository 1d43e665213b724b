// A glyph's bitmap as FreeType hands it over, read as coverage: one value a
// pixel, 0 (no ink) to 255 (full ink), rows top to bottom. Every pixel mode
// FreeType has is read as what it is:
//
//   mode   bits a pixel  values                  read as
//   mono   1, first bit the leftmost       0, 1  0, 255
//   gray   8             0 .. num_grays - 1      scaled to 0 .. 255
//   gray2  2, first pair the leftmost    0 .. 3  x 85
//   gray4  4, high half the leftmost    0 .. 15  x 17
//   lcd    3 x 8: R, G, B side by side, the bitmap 3 x as wide   their mean
//   lcd_v  3 x 8: R, G, B one above the other, 3 x as high       their mean
//   bgra   4 x 8: B, G, R, A, premultiplied  the alpha: the glyph's shape,
//                                            its colours left to --color
//
// A negative pitch means the buffer starts with the bottom row. A bitmap
// whose rows are shorter than its width needs, or a mode not in the table,
// is refused with the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace sheetmaker {

struct GlyphCoverage {
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> coverage;  // width * rows
};

// FreeType's name of a pixel mode, as the table above gives it ("gray2"),
// or "unknown (N)".
std::string pixelModeName(int pixelMode);

// "" with glyph filled, or why the bitmap cannot be read ("a gray2 bitmap
// whose rows are shorter than its width").
std::string readGlyphBitmap(const FT_Bitmap& bitmap, GlyphCoverage& glyph);

}  // namespace sheetmaker
