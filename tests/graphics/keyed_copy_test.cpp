/*
 * Copies small images onto a screen held in memory and compares the screen with what should have
 * arrived. The parameterised test numbers the pixels of an 8 by 8 image by position, copies a
 * rectangle and checks the whole 640 by 480 screen, so stray writes show as well as missing ones.
 * The remaining tests cover the key colour, the marking of changed rows and a null image. Each
 * opens its MemoryScreen before creating an image, because createImage returns null without a
 * screen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "backends/backend_memory.h"
#include "core/image.h"
#include "graphics.h"

using graphics::Image;
using graphics::MemoryScreen;
using graphics::Pixel;

namespace {

// No numbered pixel can equal this: their red byte is 0 once the top byte is dropped, and here it
// is 0x12.
constexpr Pixel untouched = 0x123456;

// Every pixel of the test image names its own position, so a copied pixel
// tells where it came from. The top byte is set to show it is dropped.
Pixel sourcePixel(int x, int y) { return 0xAB000000u | static_cast<Pixel>(y) << 8 | static_cast<Pixel>(x); }

// The low 24 bits of these pixels stay far from magenta, so the key colour never hides one of
// them.
Image* makeNumberedImage(int width, int height)
{
    Image* image = graphics::createImage(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image->row(y)[x] = sourcePixel(x, y);
    return image;
}

// Both corners belong to the rectangle: x1 = 1 and x2 = 4 take 4 columns. A width and height of 0
// mean that nothing may arrive.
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
            // For clippedLeftAndTop, screen pixel (0, 0) must hold source pixel (2, 1), which is
            // 0xAB000102 in the image and 0x000102 on the screen.
            Pixel expected =
                inside ? sourcePixel(c.sourceX + x - c.landX, c.sourceY + y - c.landY) & 0xFFFFFF : untouched;
            ASSERT_EQ(memory.at(x, y), expected) << "at " << x << "," << y;
        }
    }
    graphics::destroyImage(image);
}

// The source is clamped to the image before the screen clips it: rows 9 to 12 of an 8-row image
// both clamp to 7, leaving one row and not none.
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
    // The first two are magenta with different top bytes. The third is one step of blue away and
    // must be written, as must black.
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
    memory.takeChangedRuns();  // the fill at open
    graphics::copyKeyed(image, 0, 0, 7, 2, 0, 100);
    EXPECT_EQ(memory.takeChangedRuns(), (std::vector<std::pair<int, int>>{{100, 3}}));
    graphics::destroyImage(image);
}

TEST(KeyedCopyColours, DoesNothingWithoutAnImageOrAScreen)
{
    MemoryScreen memory(untouched);
    // Drops the marks left by the fill at open, so the empty result below speaks for the copy
    // alone.
    memory.takeChangedRuns();
    graphics::copyKeyed(nullptr, 0, 0, 3, 3, 0, 0);
    EXPECT_EQ(memory.at(0, 0), untouched);
    EXPECT_TRUE(memory.takeChangedRuns().empty());
}

}  // namespace
