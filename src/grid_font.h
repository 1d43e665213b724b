// A grid font: a BMP glyph sheet cut into 16 x 6 equal cells holding the
// glyphs of codes 32..127, left to right and top to bottom. Magenta pixels
// of the sheet are transparent.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics.h"
#include "program.h"

class GridFont {
public:
    // Reads the sheet's size from bytes 18..25 of the file, makes an image of
    // that size and loads the BMP into it; when no image could be made, the
    // picture goes onto the screen instead. A file that cannot be opened
    // ends the program with status 1 after saying so.
    explicit GridFont(std::string_view path);
    ~GridFont();
    GridFont(const GridFont&) = delete;
    GridFont& operator=(const GridFont&) = delete;

    // Draws text with its first glyph's top-left corner at (x, y). Codes
    // below 32 are skipped and take no room; codes 128..255 have no cell,
    // draw nothing and take a cell's width. Clipping is the screen's.
    void drawText(std::int32_t x, std::int32_t y, std::string_view text) const;

    graphics::Image* sheet = nullptr;
    std::int32_t sheetWidth = 0;
    std::int32_t sheetHeight = 0;
    std::int32_t cellWidth = 0;
    std::int32_t cellHeight = 0;
    std::int32_t firstCode = 0;
};

// The font's probe of a sheet's size: bytes 18..25 of the open file, the
// width and height of a BMP with a 40-byte or longer information header,
// little-endian and signed. Bytes past the end of the file read as zero, so
// a short file gives a partial or zero size. Other headers give whatever
// those bytes hold. Reads at offsets, so the file's position stays.
void probeSheetSize(const graphics::File& file, std::int32_t& width, std::int32_t& height);

// Where a character's glyph lies in the sheet: the inclusive corners that
// drawText hands to the keyed copy. In 64 bits, because cells of a sheet
// near 2^31 pixels high lie beyond 32 bits for the later grid rows.
struct CellRect {
    std::int64_t x1, y1, x2, y2;
    bool operator==(const CellRect&) const = default;
};
CellRect cellRect(const GridFont& font, int cellIndex);
