#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console_font.h"
#include "screen.h"

namespace graphics {

namespace {

constexpr Pixel textColour = 0xC0C0C0;
constexpr Pixel textBackground = 0x000000;

// Like a console: a full screen scrolls up by one text row.
void drawTextRow(Screen& screen, std::string_view text)
{
    int rowsOnScreen = screen.height / consoleGlyphHeight;
    if (rowsOnScreen == 0) return;
    if (screen.textRow >= rowsOnScreen) {
        paintRows(screen, 0, screen.height, [&](Pixel* pixels) {
            std::size_t rowPixels = static_cast<std::size_t>(screen.width) * consoleGlyphHeight;
            std::size_t total = static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height);
            std::memmove(pixels, pixels + rowPixels, (total - rowPixels) * sizeof(Pixel));
            std::fill(pixels + total - rowPixels, pixels + total, textBackground);
        });
        screen.textRow = rowsOnScreen - 1;
    }
    int top = screen.textRow * consoleGlyphHeight;
    paintRows(screen, top, consoleGlyphHeight, [&](Pixel* pixels) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::uint8_t* glyph = consoleGlyph(static_cast<unsigned char>(text[i]));
            int left = static_cast<int>(i) * consoleGlyphWidth;
            for (int y = 0; y < consoleGlyphHeight; ++y) {
                Pixel* to = pixels + (top + y) * screen.width + left;
                for (int x = 0; x < consoleGlyphWidth; ++x)
                    to[x] = (glyph[y] & (0x80 >> x)) ? textColour : textBackground;
            }
        }
    });
    ++screen.textRow;
}

}  // namespace

void printLine(std::string_view text)
{
    Screen* screen = activeScreen();
    if (!screen) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return;
    }
    // Long lines wrap, as on a terminal.
    std::size_t columns = static_cast<std::size_t>(screen->width / consoleGlyphWidth);
    if (columns == 0) return;
    do {
        drawTextRow(*screen, text.substr(0, columns));
        text.remove_prefix(std::min(columns, text.size()));
    } while (!text.empty());
}

}  // namespace graphics
