/*
 * Checks how glyph coverage from 0 to 255 becomes sheet colours: one pixel, a run of pixels, the
 * palette for the paletted depths, and the BMP form that carries it. The tests hang together on
 * one rule: coverage 0 gives the key colour, and other coverage scales the ink toward black. The
 * palette tests use inkPixel itself to work out which colours must be present.
 */
#include "sheet_colour.h"

#include <gtest/gtest.h>

#include <set>

namespace sheetmaker {
namespace {

struct InkCase {
    std::uint32_t foreground;
    std::uint8_t coverage;
    std::uint32_t expected;
};

TEST(InkPixel, BlendsTowardBlackAndKeysOnlyEmptyCoverage)
{
    // Each channel is scaled by coverage / 255 and rounded to nearest: 3366CC at 128 gives 25.6,
    // 51.2 and 102.4, so 1A3366.
    const std::vector<InkCase> cases = {
        {0xFFFFFF, 0, 0xFF00FF},   {0x000000, 0, 0xFF00FF},   {0xFFFFFF, 255, 0xFFFFFF}, {0xFFFFFF, 1, 0x010101},
        {0xFFFFFF, 128, 0x808080}, {0xFFFFFF, 127, 0x7F7F7F}, {0x3366CC, 255, 0x3366CC}, {0x3366CC, 128, 0x1A3366},
        {0x000000, 200, 0x000000}, {0xFF00FE, 255, 0xFF00FE}, {0x010101, 1, 0x000000},   {0x800000, 64, 0x200000},
    };
    for (const InkCase& row : cases) {
        EXPECT_EQ(inkPixel(row.foreground, row.coverage), row.expected)
            << std::hex << "fg " << row.foreground << " coverage " << std::dec << int{row.coverage};
    }
}

TEST(InkPixel, NoColourButTheKeyEverComesOutMagentaForInk)
{
    // Inks one step away from the key are the likeliest to round into it. FF01FF loses its green
    // at coverage 127, but red and blue have then fallen to 7F.
    for (const std::uint32_t foreground : {0xFFFFFFu, 0xFF00FEu, 0xFE00FFu, 0xFF01FFu}) {
        for (int coverage = 1; coverage <= 255; ++coverage) {
            EXPECT_NE(inkPixel(foreground, static_cast<std::uint8_t>(coverage)), keyColour)
                << std::hex << foreground << " at " << std::dec << coverage;
        }
    }
}

TEST(ColourSheet, EveryPixelIsOpaque)
{
    const std::vector<std::uint8_t> coverage = {0, 1, 128, 255};
    EXPECT_EQ(colourSheet(coverage, 0xFFFFFF),
              (std::vector<std::uint32_t>{0xFFFF00FF, 0xFF010101, 0xFF808080, 0xFFFFFFFF}));
}

struct PaletteCase {
    const char* name;
    std::uint32_t foreground;
    bool antiAliased;
    std::size_t size;
};

TEST(SheetPalette, KeyFirstThenEachDistinctInkColourOnce)
{
    const std::vector<PaletteCase> cases = {
        {"white, anti-aliased: one colour a coverage level", 0xFFFFFF, true, 256},
        {"white, mono", 0xFFFFFF, false, 2},
        {"black, anti-aliased: every level is black", 0x000000, true, 2},
        {"dim grey: levels collapse", 0x030303, true, 5},
    };
    for (const PaletteCase& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint32_t> palette = sheetPalette(row.foreground, row.antiAliased);
        ASSERT_EQ(palette.size(), row.size);
        EXPECT_EQ(palette.front(), keyColour);
        EXPECT_EQ(palette.back(), row.foreground);
        EXPECT_EQ(std::set<std::uint32_t>(palette.begin(), palette.end()).size(), palette.size());
        for (int coverage = 0; coverage <= 255; ++coverage) {
            // A mono palette needs to hold only the two ends, no ink and full ink.
            if (coverage == 0 || coverage == 255 || row.antiAliased) {
                const std::uint32_t colour = inkPixel(row.foreground, static_cast<std::uint8_t>(coverage));
                EXPECT_NE(std::find(palette.begin(), palette.end(), colour), palette.end()) << coverage;
            }
        }
    }
}

TEST(SheetForm, PalettedFormsCarryTheSheetPalette)
{
    EXPECT_TRUE(sheetForm(24, 0xFFFFFF, true).palette.empty());
    EXPECT_TRUE(sheetForm(32, 0xFFFFFF, true).palette.empty());
    EXPECT_EQ(sheetForm(8, 0xFFFFFF, true).palette.size(), 256u);
    EXPECT_EQ(sheetForm(8, 0xFFFFFF, false).palette.size(), 2u);
    // Two colours cannot hold blends, whatever the caller asked.
    EXPECT_EQ(sheetForm(1, 0xFFFFFF, true).palette, (std::vector<std::uint32_t>{0xFF00FF, 0xFFFFFF}));
    for (const int bits : {1, 8, 24, 32}) {
        const bmpwriter::BmpForm form = sheetForm(bits, 0x3366CC, true);
        EXPECT_EQ(form.bitsPerPixel, bits);
        EXPECT_EQ(form.headerSize, 40);
        EXPECT_EQ(form.compression, 0);
    }
}

}  // namespace
}  // namespace sheetmaker
