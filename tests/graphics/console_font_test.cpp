/*
 * Checks the bitmaps that consoleGlyph returns for all 256 codes, by comparing rows of bits
 * without drawing anything. Each test fetches glyphs through glyphOf and either compares them
 * whole or measures which rows hold ink. Together the tests require printable characters to be
 * distinct, the other codes to share one visible box, and letters and digits to line up. They
 * share no state, so they can run in any order.
 */
#include "core/console_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace graphics {
namespace {

using Glyph = std::array<std::uint8_t, consoleGlyphHeight>;

constexpr int firstPrintable = 32;
constexpr int lastPrintable = 126;
// Rows count from 0 at the top, so a descender that ends at baselineRow + 2 has its last ink in
// row 14.
constexpr int baselineRow = 12;

// Copies the rows into an array so that == compares their contents; comparing the returned
// pointers would only compare addresses. The code must lie in 0..255, since the cast would turn
// 256 into 0.
Glyph glyphOf(int code)
{
    const std::uint8_t* rows = consoleGlyph(static_cast<unsigned char>(code));
    Glyph glyph{};
    std::copy(rows, rows + consoleGlyphHeight, glyph.begin());
    return glyph;
}

bool hasInk(const Glyph& glyph)
{
    return std::any_of(glyph.begin(), glyph.end(), [](std::uint8_t row) { return row != 0; });
}

// Gives -1 for a blank glyph, which matches no expected row.
int topInkRow(const Glyph& glyph)
{
    for (int y = 0; y < consoleGlyphHeight; ++y) {
        if (glyph[y] != 0) return y;
    }
    return -1;
}

int bottomInkRow(const Glyph& glyph)
{
    for (int y = consoleGlyphHeight - 1; y >= 0; --y) {
        if (glyph[y] != 0) return y;
    }
    return -1;
}

// Adds the character itself only where it is visible: 65 gives "code 65 'A'", while 32 gives just
// "code 32".
std::string describe(int code)
{
    return "code " + std::to_string(code) + (code > 32 && code < 127 ? std::string(" '") + char(code) + "'" : "");
}

TEST(ConsoleFont, SpaceIsBlank) { EXPECT_FALSE(hasInk(glyphOf(' '))); }

TEST(ConsoleFont, EveryPrintableButSpaceHasInk)
{
    for (int code = firstPrintable + 1; code <= lastPrintable; ++code) {
        EXPECT_TRUE(hasInk(glyphOf(code))) << describe(code);
    }
}

TEST(ConsoleFont, NoTwoPrintablesLookAlike)
{
    for (int first = firstPrintable; first <= lastPrintable; ++first) {
        // Starting after first compares each pair once and never a glyph with itself.
        for (int second = first + 1; second <= lastPrintable; ++second) {
            EXPECT_NE(glyphOf(first), glyphOf(second)) << describe(first) << " and " << describe(second);
        }
    }
}

TEST(ConsoleFont, CodesWithoutGlyphGetOneBoxUnlikeAnyPrintable)
{
    const Glyph box = glyphOf(0);
    // The box is the reference for the whole loop, so a blank one ends the test here.
    ASSERT_TRUE(hasInk(box));
    for (int code = 0; code < 256; ++code) {
        const bool printable = code >= firstPrintable && code <= lastPrintable;
        if (printable) {
            EXPECT_NE(glyphOf(code), box) << describe(code);
        } else {
            EXPECT_EQ(glyphOf(code), box) << describe(code);
        }
    }
}

struct VerticalExtent {
    std::string codes;
    int topRow;
    int bottomRow;
};

// Letters and digits share one baseline and one height per kind, so a line of
// mixed text reads level.
TEST(ConsoleFont, LettersAndDigitsShareBaselineAndHeights)
{
    const VerticalExtent extents[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 3, baselineRow},
        {"0123456789", 3, baselineRow},
        {"bdfhkl", 3, baselineRow},
        {"it", 4, baselineRow},
        {"acemnorsuvwxz", 6, baselineRow},
        {"gpqy", 6, baselineRow + 2},
        {"j", 4, baselineRow + 2},
    };
    std::string covered;
    for (const VerticalExtent& extent : extents) {
        for (char code : extent.codes) {
            const Glyph glyph = glyphOf(code);
            EXPECT_EQ(topInkRow(glyph), extent.topRow) << describe(code);
            EXPECT_EQ(bottomInkRow(glyph), extent.bottomRow) << describe(code);
            // For "gpqy" and "j" the lowest ink is in row 14, so the extent alone would not show
            // that they touch the baseline.
            EXPECT_NE(glyph[baselineRow], 0) << describe(code) << " does not reach the baseline";
        }
        covered += extent.codes;
    }
    // Sorting gives ASCII order, so a letter or digit left out of the table, or listed twice,
    // fails the comparison.
    std::sort(covered.begin(), covered.end());
    EXPECT_EQ(covered, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

}  // namespace
}  // namespace graphics
