/*
 * Writes text lines to the open screen, or to standard output without one, and reports failures to
 * standard error or in a message box. printLine cuts a line to the frame's width and hands each
 * piece to drawTextRow, which scrolls if needed, draws and advances the cursor. Opening a screen
 * resets that shared cursor through textCursor.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/console_font.h"
#include "core/screen.h"
#include "platform/platform.h"
#include "program.h"

namespace graphics {

namespace {

constexpr Pixel textColour = 0xC0C0C0;
constexpr Pixel textBackground = 0x000000;

TextCursor cursor;

// Like a console: a full screen scrolls up by one text row.
void drawTextRow(Frame& frame, std::string_view text)
{
    int rowsOnScreen = frame.height() / consoleGlyphHeight;
    if (rowsOnScreen == 0) return;
    // Scrolling waits until a row is needed: with 30 text rows, a cursor at 30 shifts the picture
    // up and draws at row 29.
    if (cursor.row >= rowsOnScreen) {
        paintScreenRows(frame, 0, frame.height(), [&](Pixel* pixels) {
            std::size_t rowPixels = static_cast<std::size_t>(frame.width()) * consoleGlyphHeight;
            std::size_t total = static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.height());
            std::memmove(pixels, pixels + rowPixels, (total - rowPixels) * sizeof(Pixel));
            std::fill(pixels + total - rowPixels, pixels + total, textBackground);
        });
        cursor.row = rowsOnScreen - 1;
    }
    int top = cursor.row * consoleGlyphHeight;
    // Only the cells under the text are painted; the rest of the row keeps its pixels.
    paintScreenRows(frame, top, consoleGlyphHeight, [&](Pixel* pixels) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::uint8_t* glyph = consoleGlyph(static_cast<unsigned char>(text[i]));
            int left = static_cast<int>(i) * consoleGlyphWidth;
            for (int y = 0; y < consoleGlyphHeight; ++y) {
                Pixel* to = pixels + (top + y) * frame.width() + left;
                for (int x = 0; x < consoleGlyphWidth; ++x)
                    to[x] = (glyph[y] & (0x80 >> x)) ? textColour : textBackground;
            }
        }
    });
    ++cursor.row;
}

}  // namespace

TextCursor& textCursor() { return cursor; }

void printLine(std::string_view text)
{
    Frame* frame = openFrame();
    if (!frame) {
        platform::writeOutputLine(text);
        return;
    }
    // Long lines wrap, as on a terminal.
    std::size_t columns = static_cast<std::size_t>(frame->width() / consoleGlyphWidth);
    // With no columns the loop below would never shorten the text.
    if (columns == 0) return;
    // Runs once even for empty text, so a blank line still takes a row; 200 characters at 80
    // columns give 80, 80 and 40.
    do {
        drawTextRow(*frame, text.substr(0, columns));
        text.remove_prefix(std::min(columns, text.size()));
    } while (!text.empty());
}

void reportFailure(std::string_view line, std::string_view details)
{
    // Details are shown only in a message box, not on standard error.
    if (!platform::isWindowedProgram()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        return;
    }
    std::string text(line);
    if (!details.empty()) text += "\n\n" + std::string(details);
    if (!showMessageOverWindow(text)) platform::showMessage(text, true);
}

}  // namespace graphics
