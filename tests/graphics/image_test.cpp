/*
 * Checks which image sizes are accepted and what a newly created image holds. The limits are tried
 * through imageSizeAllowed alone, so no image is created for them; creation itself is tried first
 * without a screen, then with one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "backends/backend_memory.h"
#include "core/image.h"
#include "graphics.h"

using graphics::Image;
using graphics::MemoryScreen;
using graphics::Pixel;

namespace {

struct SizeCase {
    long long width, height;
    bool allowed;
};

TEST(ImageCreation, AllowsOnlySizesAbove0WhosePaddedRowsStayUnder4GiB)
{
    // Pixels take 4 bytes and rows pad to 16: width 16381 is 65524 bytes, padded to 65536, and
    // 65536 such rows are exactly 4 GiB, which is already too much.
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
    // This must run before memory is constructed, since that opens the screen.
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

}  // namespace
