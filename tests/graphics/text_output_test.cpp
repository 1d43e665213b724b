/*
 * Checks where printed lines end up: on standard output while there is no screen, otherwise as
 * glyphs in the pixels of a MemoryScreen. printLine takes no screen argument, so which way a line
 * goes depends on whether the test has made one first. The expected pixels come from consoleGlyph
 * itself, so placing, wrapping and scrolling are tested, not the shapes of the letters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "backends/backend_memory.h"
#include "core/console_font.h"
#include "graphics.h"

using graphics::MemoryScreen;

namespace {

TEST(TextOutput, GoesToStandardOutputWithoutAScreen)
{
    testing::internal::CaptureStdout();
    graphics::printLine("Error: Can not open file");
    // An empty line still gives its newline, hence the two at the end of the expected text.
    graphics::printLine("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Can not open file\n\n");
}

TEST(TextOutput, IsDrawnIntoTheScreenOneRowALineWithTheConsoleFont)
{
    // The nonzero fill tells background that was drawn, and must be 0, from pixels left alone.
    MemoryScreen memory(0x777777);
    testing::internal::CaptureStdout();
    graphics::printLine("Hi");
    graphics::printLine("!");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Bit 7 is the leftmost pixel: x = 0 tests 0x80, x = 3 tests 0x10.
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

// Whether text row `row` of the screen shows `text` from its left edge,
// glyph cell by glyph cell, with the rest of the row blank.
bool rowShows(MemoryScreen& memory, int row, const std::string& text)
{
    const int w = graphics::consoleGlyphWidth, h = graphics::consoleGlyphHeight;
    for (int column = 0; column < 640 / w; ++column) {
        // Past the text a space is expected, so this needs a screen that starts out as 0; a fill
        // such as 0x777777 left beside a short line would count as ink.
        const char c = column < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(column)] : ' ';
        const std::uint8_t* glyph = graphics::consoleGlyph(static_cast<unsigned char>(c));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((memory.at(column * w + x, row * h + y) != 0) != ((glyph[y] & (0x80 >> x)) != 0)) return false;
    }
    return true;
}

// Like a terminal: a line longer than the screen is wide goes on in the next
// row, and a line below the last row scrolls everything up by one.
TEST(TextOutput, WrapsLongLinesAndScrollsAFullScreen)
{
    MemoryScreen memory;
    const int columns = 640 / graphics::consoleGlyphWidth;
    const int rows = 480 / graphics::consoleGlyphHeight;
    const std::string longLine = std::string(static_cast<std::size_t>(columns), 'a') + "bc";
    graphics::printLine(longLine);
    EXPECT_TRUE(rowShows(memory, 0, longLine.substr(0, static_cast<std::size_t>(columns))));
    EXPECT_TRUE(rowShows(memory, 1, "bc"));

    for (int line = 2; line < rows; ++line) graphics::printLine("line " + std::to_string(line));
    EXPECT_TRUE(rowShows(memory, rows - 1, "line " + std::to_string(rows - 1)));
    graphics::printLine("after the last row");
    EXPECT_TRUE(rowShows(memory, 0, "bc")) << "the top row scrolled away";
    EXPECT_TRUE(rowShows(memory, rows - 2, "line " + std::to_string(rows - 1)));
    EXPECT_TRUE(rowShows(memory, rows - 1, "after the last row"));
}

}  // namespace
