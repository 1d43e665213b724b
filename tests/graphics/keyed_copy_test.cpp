#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "console_font.h"
#include "graphics.h"
#include "image.h"
#include "keys.h"
#include "memory_screen.h"

using graphics::Image;
using graphics::Pixel;
using testing_support::MemoryScreen;

namespace {

constexpr Pixel untouched = 0x123456;

// Every pixel of the test image names its own position, so a copied pixel
// tells where it came from. The top byte is set to show it is dropped.
Pixel sourcePixel(int x, int y) { return 0xAB000000u | static_cast<Pixel>(y) << 8 | static_cast<Pixel>(x); }

Image* makeNumberedImage(int width, int height)
{
    Image* image = graphics::createImage(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image->row(y)[x] = sourcePixel(x, y);
    return image;
}

struct KeyedCopyCase {
    const char* name;
    std::int64_t x1, y1, x2, y2, destX, destY;
    // What must arrive: the source rectangle actually taken and where it lands.
    int sourceX, sourceY, width, height, landX, landY;
};

void PrintTo(const KeyedCopyCase& c, std::ostream* out) { *out << c.name; }

class KeyedCopy : public testing::TestWithParam<KeyedCopyCase> {};

TEST_P(KeyedCopy, TakesTheOrderedClampedRectangleAndClipsItToTheScreen)
{
    const KeyedCopyCase& c = GetParam();
    MemoryScreen memory(untouched);
    Image* image = makeNumberedImage(8, 8);

    graphics::copyKeyed(image, c.x1, c.y1, c.x2, c.y2, c.destX, c.destY);

    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            bool inside = x >= c.landX && x < c.landX + c.width && y >= c.landY && y < c.landY + c.height;
            Pixel expected =
                inside ? sourcePixel(c.sourceX + x - c.landX, c.sourceY + y - c.landY) & 0xFFFFFF : untouched;
            ASSERT_EQ(memory.at(x, y), expected) << "at " << x << "," << y;
        }
    }
    graphics::destroyImage(image);
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, KeyedCopy,
    testing::Values(KeyedCopyCase{"inside", 1, 2, 4, 6, 10, 20, 1, 2, 4, 5, 10, 20},
                    KeyedCopyCase{"cornersSwapped", 4, 6, 1, 2, 10, 20, 1, 2, 4, 5, 10, 20},
                    KeyedCopyCase{"onePixel", 3, 3, 3, 3, 0, 0, 3, 3, 1, 1, 0, 0},
                    KeyedCopyCase{"partlyBelowIsCutAtLastRow", 2, 6, 4, 10, 0, 0, 2, 6, 3, 2, 0, 0},
                    KeyedCopyCase{"whollyBelowShrinksToLastRow", 2, 9, 4, 12, 0, 0, 2, 7, 3, 1, 0, 0},
                    KeyedCopyCase{"whollyRightShrinksToLastColumn", 9, 1, 12, 2, 0, 0, 7, 1, 1, 2, 0, 0},
                    KeyedCopyCase{"negativeCornersClampToZero", -3, -3, 1, 1, 5, 5, 0, 0, 2, 2, 5, 5},
                    KeyedCopyCase{"farBeyond32Bits", 0, 100000000000, 7, 100000000015, 0, 0, 0, 7, 8, 1, 0, 0},
                    KeyedCopyCase{"clippedLeftAndTop", 0, 0, 3, 3, -2, -1, 2, 1, 2, 3, 0, 0},
                    KeyedCopyCase{"clippedRightAndBottom", 0, 0, 7, 7, 636, 477, 0, 0, 4, 3, 636, 477},
                    KeyedCopyCase{"offTheRight", 0, 0, 3, 3, 640, 0, 0, 0, 0, 0, 0, 0},
                    KeyedCopyCase{"offTheLeft", 0, 0, 3, 3, -4, 0, 0, 0, 0, 0, 0, 0},
                    KeyedCopyCase{"offTheBottom", 0, 0, 3, 3, 0, 480, 0, 0, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<KeyedCopyCase>& info) { return std::string(info.param.name); });

TEST(KeyedCopyColours, SkipsMagentaWhateverItsTopByteAndWritesOthersWithoutTheirs)
{
    MemoryScreen memory(untouched);
    Image* image = graphics::createImage(4, 1);
    const Pixel colours[] = {0x00FF00FF, 0xFFFF00FF, 0x7FFF00FE, 0xFF000000};
    std::copy(std::begin(colours), std::end(colours), image->row(0));
    graphics::copyKeyed(image, 0, 0, 3, 0, 0, 0);
    EXPECT_EQ(memory.at(0, 0), untouched);
    EXPECT_EQ(memory.at(1, 0), untouched);
    EXPECT_EQ(memory.at(2, 0), 0xFF00FEu);
    EXPECT_EQ(memory.at(3, 0), 0x000000u);
    graphics::destroyImage(image);
}

TEST(KeyedCopyColours, MarksTheRowsItWrote)
{
    MemoryScreen memory;
    Image* image = makeNumberedImage(8, 8);
    graphics::copyKeyed(image, 0, 0, 7, 2, 0, 100);
    for (int y = 0; y < 480; ++y) EXPECT_EQ(memory.screen().rowChanged[y] != 0, y >= 100 && y < 103) << y;
    graphics::destroyImage(image);
}

TEST(KeyedCopyColours, DoesNothingWithoutAnImageOrAScreen)
{
    MemoryScreen memory(untouched);
    graphics::copyKeyed(nullptr, 0, 0, 3, 3, 0, 0);
    EXPECT_EQ(memory.at(0, 0), untouched);
    EXPECT_FALSE(memory.screen().anyRowChanged);
}

struct SizeCase {
    long long width, height;
    bool allowed;
};

TEST(ImageCreation, AllowsOnlySizesAbove0WhosePaddedRowsStayUnder4GiB)
{
    const SizeCase cases[] = {
        {1, 1, true},
        {640, 480, true},
        {0, 5, false},
        {5, 0, false},
        {-1, 5, false},
        {5, -96, false},
        {16384, 65535, true},   // 65536-byte rows: 4 GiB - 64 KiB
        {16384, 65536, false},  // exactly 4 GiB
        {16381, 65536, false},  // rows pad up to 65536 bytes
        {1, 268435455, true},   // 16-byte rows
        {1, 268435456, false},
        {2147483647, 1, false},
        {1073741823, 1, false},  // one row alone reaches 4 GiB once padded
        {2147483647, 2147483647, false},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(graphics::imageSizeAllowed(c.width, c.height), c.allowed) << c.width << " x " << c.height;
}

TEST(ImageCreation, FillsWithOpaqueMagentaAndNeedsAScreen)
{
    EXPECT_EQ(graphics::createImage(4, 4), nullptr) << "no screen is open";
    MemoryScreen memory;
    Image* image = graphics::createImage(3, 2);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(image->at(x, y), 0xFFFF00FFu) << x << "," << y;
    graphics::destroyImage(image);
    EXPECT_EQ(graphics::createImage(0, 4), nullptr);
    graphics::destroyImage(nullptr);
}

TEST(KeyTable, CountsTypingFunctionCursorAndEditingKeysOnly)
{
    using graphics::KeyKind;
    struct Row {
        graphics::KeyPress press;
        bool endsWait;
    };
    const Row rows[] = {
        {{KeyKind::typesCharacter}, true},
        {{KeyKind::typesCharacter, 0, true, false}, true},   // Ctrl+letter
        {{KeyKind::typesCharacter, 0, false, true}, false},  // Alt+letter
        {{KeyKind::typesCharacter, 0, true, true}, true},    // Ctrl+Alt+letter, AltGr on Windows
        {{KeyKind::enter}, true},
        {{KeyKind::escape}, true},
        {{KeyKind::backspace}, true},
        {{KeyKind::tab}, true},
        {{KeyKind::cursor}, true},
        {{KeyKind::editing}, true},
        {{KeyKind::cursor, 0, false, true}, false},
        {{KeyKind::function, 1}, true},
        {{KeyKind::function, 9}, true},
        {{KeyKind::function, 10}, false},
        {{KeyKind::function, 11}, true},
        {{KeyKind::function, 12}, true},
        {{KeyKind::function, 13}, false},
        {{KeyKind::modifier}, false},
        {{KeyKind::other}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(graphics::keyEndsWait(row.press), row.endsWait)
            << "kind " << static_cast<int>(row.press.kind) << " F" << row.press.functionNumber << " ctrl "
            << row.press.ctrlHeld << " alt " << row.press.altHeld;
}

TEST(TextOutput, GoesToStandardOutputWithoutAScreen)
{
    testing::internal::CaptureStdout();
    graphics::printLine("Error: Can not open file");
    graphics::printLine("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Can not open file\n\n");
}

TEST(TextOutput, IsDrawnIntoTheScreenOneRowALineWithTheConsoleFont)
{
    MemoryScreen memory(0x777777);
    testing::internal::CaptureStdout();
    graphics::printLine("Hi");
    graphics::printLine("!");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    auto inkAt = [&](char c, int x, int y) {
        return (graphics::consoleGlyph(static_cast<unsigned char>(c))[y] & (0x80 >> x)) != 0;
    };
    const int w = graphics::consoleGlyphWidth, h = graphics::consoleGlyphHeight;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(memory.at(x, y) != 0, inkAt('H', x, y));
            EXPECT_EQ(memory.at(w + x, y) != 0, inkAt('i', x, y));
            EXPECT_EQ(memory.at(x, h + y) != 0, inkAt('!', x, y));
        }
    }
    EXPECT_EQ(memory.at(2 * w, 0), 0x777777u) << "the rest of the row is left as it was";
    EXPECT_EQ(memory.at(0, 2 * h), 0x777777u);
}

}  // namespace
