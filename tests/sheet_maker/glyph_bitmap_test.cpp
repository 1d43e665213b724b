// Each FreeType pixel mode read into coverage from a bitmap made here, byte
// by byte: the values each mode's levels become, its packing, both pitches,
// and the bitmaps that are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "glyph_bitmap.h"

namespace {

using sheetmaker::GlyphCoverage;
using sheetmaker::readGlyphBitmap;

struct BitmapCase {
    const char* name;
    int pixelMode;
    unsigned width;  // as FreeType gives it: lcd's counts R, G and B
    unsigned rows;   // lcd_v's too
    int pitch;
    unsigned short numGrays;
    std::vector<std::uint8_t> bytes;
    int wantWidth;
    int wantRows;
    std::vector<std::uint8_t> want;  // coverage, rows top to bottom
};

void PrintTo(const BitmapCase& row, std::ostream* out) { *out << row.name; }

const BitmapCase bitmapCases[] = {
    // 1 bit, the first bit the leftmost; rows padded to whole bytes.
    {"mono", FT_PIXEL_MODE_MONO, 10, 2, 2, 2, {0xA0, 0x40, 0x01, 0xC0}, 10, 2, {255, 0, 255, 0,   0,   0,  0,
                                                                                0,   0, 255, 0,   0,   0,  0,
                                                                                0,   0, 0,   255, 255, 255}},
    {"gray_256_levels", FT_PIXEL_MODE_GRAY, 3, 1, 4, 256, {0x00, 0x80, 0xFF, 0x77}, 3, 1, {0, 128, 255}},
    // num_grays 5: the levels 0..4 spread over 0..255, anything above is full.
    {"gray_5_levels", FT_PIXEL_MODE_GRAY, 6, 1, 6, 5, {0, 1, 2, 3, 4, 9}, 6, 1, {0, 64, 128, 191, 255, 255}},
    // 2 bits: 00 01 10 11 in one byte is 0, 85, 170, 255.
    {"gray2",
     FT_PIXEL_MODE_GRAY2,
     5,
     2,
     2,
     4,
     {0x1B, 0xC0, 0xE4, 0x40},
     5,
     2,
     {0, 85, 170, 255, 255, 255, 170, 85, 0, 85}},
    // 4 bits, the high half first: 0, 5, 10, 15 is 0, 85, 170, 255.
    {"gray4", FT_PIXEL_MODE_GRAY4, 3, 2, 2, 16, {0x05, 0xA0, 0xF1, 0x80}, 3, 2, {0, 85, 170, 255, 17, 136}},
    // R, G, B side by side: 3 x 1 glyph pixels from 9 x 1 bytes.
    {"lcd", FT_PIXEL_MODE_LCD, 9, 1, 12, 256, {0, 0, 0, 255, 255, 255, 30, 60, 90, 0, 0, 0}, 3, 1, {0, 255, 60}},
    // R, G, B one above the other: 2 x 1 glyph pixels from 2 x 3 bytes.
    {"lcd_v", FT_PIXEL_MODE_LCD_V, 2, 3, 2, 256, {255, 10, 255, 20, 255, 31}, 2, 1, {255, 20}},
    // B, G, R, A premultiplied: the alpha is the shape.
    {"bgra", FT_PIXEL_MODE_BGRA, 2, 1, 8, 256, {0, 0, 0, 0, 20, 40, 60, 200}, 2, 1, {0, 200}},
    // A negative pitch: the buffer starts with the bottom row.
    {"gray2_bottom_up", FT_PIXEL_MODE_GRAY2, 4, 2, -1, 4, {0x1B, 0xE4}, 4, 2, {255, 170, 85, 0, 0, 85, 170, 255}},
    {"mono_bottom_up", FT_PIXEL_MODE_MONO, 2, 2, -1, 2, {0x80, 0x40}, 2, 2, {0, 255, 255, 0}},
    // An empty glyph (a space) has no buffer at all.
    {"gray_empty", FT_PIXEL_MODE_GRAY, 0, 0, 0, 256, {}, 0, 0, {}},
};

class PixelModes : public testing::TestWithParam<BitmapCase> {};

TEST_P(PixelModes, ReadAsWhatTheyAre)
{
    const BitmapCase& row = GetParam();
    std::vector<std::uint8_t> bytes = row.bytes;
    FT_Bitmap bitmap{};
    bitmap.rows = row.rows;
    bitmap.width = row.width;
    bitmap.pitch = row.pitch;
    bitmap.buffer = bytes.empty() ? nullptr : bytes.data();
    bitmap.num_grays = row.numGrays;
    bitmap.pixel_mode = static_cast<unsigned char>(row.pixelMode);
    GlyphCoverage glyph;
    ASSERT_EQ(readGlyphBitmap(bitmap, glyph), "");
    EXPECT_EQ(glyph.width, row.wantWidth);
    EXPECT_EQ(glyph.rows, row.wantRows);
    EXPECT_EQ(glyph.coverage, row.want);
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, PixelModes, testing::ValuesIn(bitmapCases),
                         [](const testing::TestParamInfo<BitmapCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    int pixelMode;
    unsigned width;
    int pitch;
    std::string reason;
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

const RefusedCase refusedCases[] = {
    {"none", FT_PIXEL_MODE_NONE, 1, 1, "a bitmap in the pixel mode none, which gridview-sheet cannot read"},
    {"unknown", 42, 1, 1, "a bitmap in the pixel mode unknown (42), which gridview-sheet cannot read"},
    // Four gray2 pixels fit a byte, five do not: a reader that took them
    // for 8-bit ones would run past each row.
    {"gray2_rows_too_short", FT_PIXEL_MODE_GRAY2, 5, 1, "a gray2 bitmap whose rows are shorter than its width"},
    {"bgra_rows_too_short", FT_PIXEL_MODE_BGRA, 2, 7, "a bgra bitmap whose rows are shorter than its width"},
};

class RefusedPixelModes : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPixelModes, SayWhy)
{
    const RefusedCase& row = GetParam();
    std::vector<std::uint8_t> bytes(64, 0xFF);
    FT_Bitmap bitmap{};
    bitmap.rows = 1;
    bitmap.width = row.width;
    bitmap.pitch = row.pitch;
    bitmap.buffer = bytes.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = static_cast<unsigned char>(row.pixelMode);
    GlyphCoverage glyph;
    EXPECT_EQ(readGlyphBitmap(bitmap, glyph), row.reason);
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, RefusedPixelModes, testing::ValuesIn(refusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
