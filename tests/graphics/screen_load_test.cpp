// A picture loaded onto the screen itself, as the viewer does when no image
// could be made for its sheet.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "backends/backend_memory.h"
#include "bmp_writer.h"
#include "graphics.h"
#include "temp_folder.h"

using graphics::MemoryScreen;
using graphics::Pixel;
using testing_support::TempFolder;

namespace {

constexpr Pixel untouched = 0x123456;

// Each pixel names its position; magenta and a set top byte sit among them.
Pixel pictureAt(int x, int y)
{
    if ((x + y) % 7 == 0) return 0xFFFF00FF;
    return 0x5A000000u | static_cast<Pixel>(y) << 12 | static_cast<Pixel>(x);
}

struct PictureCase {
    const char* name;
    int width, height;
};

// Only the area common to picture and screen is written, from the top-left,
// without the colour key and without the top byte.
TEST(LoadOntoScreen, WritesTheCommonAreaFromTheTopLeftMagentaIncluded)
{
    const PictureCase cases[] = {
        {"larger both ways", 700, 500},
        {"wider", 650, 10},
        {"taller", 10, 490},
        {"smaller", 33, 17},
    };
    TempFolder folder;
    for (const PictureCase& c : cases) {
        std::vector<Pixel> picture;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) picture.push_back(pictureAt(x, y));
        const std::string path = folder.file("picture.bmp");
        ASSERT_TRUE(bmpwriter::writeFile(path, bmpwriter::encodeBmp(c.width, c.height, picture, {})));

        MemoryScreen memory(untouched);
        graphics::loadBmp(path, nullptr);
        int wrong = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const Pixel want = x < c.width && y < c.height ? pictureAt(x, y) & 0xFFFFFF : untouched;
                if (memory.at(x, y) != want && wrong++ < 3)
                    ADD_FAILURE() << c.name << ": (" << x << ", " << y << ") is " << std::hex << memory.at(x, y)
                                  << ", not " << want;
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(LoadOntoScreen, DoesNothingWithoutAScreen)
{
    TempFolder folder;
    const std::string path = folder.file("picture.bmp");
    const std::vector<Pixel> picture(4, 0xFF0000);
    ASSERT_TRUE(bmpwriter::writeFile(path, bmpwriter::encodeBmp(2, 2, picture, {})));
    graphics::closeScreen();
    graphics::loadBmp(path, nullptr);
    EXPECT_FALSE(graphics::screenIsOpen());
}

}  // namespace
