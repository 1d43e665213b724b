/*
 * Takes a glyph sheet from its file to drawn text. Construction opens the file to read the size
 * from its header, makes an image of that size, loads the sheet into it by path, and derives the
 * cell size that drawing relies on. To draw, a byte becomes a cell index, the index becomes
 * corners in the sheet, and that rectangle is copied at a pen that moves right cell by cell.
 */
#include "grid_font.h"

#include <string>

namespace {

constexpr int gridColumns = 16;
constexpr int gridRows = 6;
constexpr int cellCount = gridColumns * gridRows;

}  // namespace

void probeSheetSize(const graphics::File& file, std::int32_t& width, std::int32_t& height)
{
    std::uint8_t field[8];
    file.readAt(18, field);
    auto littleEndian = [&](int at) {
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(field[at]) | static_cast<std::uint32_t>(field[at + 1]) << 8 |
            static_cast<std::uint32_t>(field[at + 2]) << 16 | static_cast<std::uint32_t>(field[at + 3]) << 24);
    };
    width = littleEndian(0);
    height = littleEndian(4);
}

namespace {

[[noreturn]] void failToOpen(std::string_view path, const std::string& reason)
{
    bool screenWasOpen = graphics::screenIsOpen();
    const char* line = "Error: Can not open file";
    graphics::printLine(line);
    // The window closes with the program, taking the message with it, so
    // whoever started the program hears of it too: which file, and why.
    if (screenWasOpen) graphics::reportFailure(line, std::string(path) + "\n" + reason);
    graphics::endProgram(1);
}

}  // namespace

GridFont::GridFont(std::string_view path)
{
    {
        // The block ends the file object's life before loadBmp is given the same path.
        const graphics::File file(path);
        if (!file.isOpen()) failToOpen(path, file.failureReason());
        probeSheetSize(file, sheetWidth, sheetHeight);
    }

    sheet = graphics::createImage(sheetWidth, sheetHeight);
    graphics::loadBmp(path, sheet);

    // Integer division drops a remainder: a sheet 130 wide gives 8-pixel cells and leaves 2
    // columns unused.
    cellWidth = sheetWidth / gridColumns;
    cellHeight = sheetHeight / gridRows;
    firstCode = 32;
}

GridFont::~GridFont() { graphics::destroyImage(sheet); }

CellRect cellRect(const GridFont& font, int cellIndex)
{
    std::int64_t left = static_cast<std::int64_t>(cellIndex % gridColumns) * font.cellWidth;
    std::int64_t top = static_cast<std::int64_t>(cellIndex / gridColumns) * font.cellHeight;
    return {left, top, left + font.cellWidth - 1, top + font.cellHeight - 1};
}

void GridFont::drawText(std::int32_t x, std::int32_t y, std::string_view text) const
{
    std::int64_t pen = x;
    for (char byte : text) {
        // Without the unsigned cast, bytes from 128 up would be negative where char is signed, and
        // be skipped instead of taking a cell's width.
        int cellIndex = static_cast<unsigned char>(byte) - firstCode;
        if (cellIndex < 0) continue;
        if (cellIndex < cellCount) {
            CellRect cell = cellRect(*this, cellIndex);
            graphics::copyKeyed(sheet, cell.x1, cell.y1, cell.x2, cell.y2, pen, y);
        }
        pen += cellWidth;
    }
}
