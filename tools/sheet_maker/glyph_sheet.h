// Renders a font's glyphs for codes 32..127 into a 16 x 6 grid of coverage
// values, the sheet before it has colours. FreeType does the rasterising.
//
// Placement, the same for every cell:
// - All glyphs stand on one baseline. It sits where the band from the highest
//   ink top to the lowest ink bottom of all glyphs is centred in the cell
//   height (any odd pixel goes below).
// - Horizontally each glyph's advance box is centred in the cell, so a
//   monospace font keeps its designed side bearings. A glyph whose ink would
//   stick out of the cell but fits its width is moved just inside; one wider
//   than the cell is centred on its ink and loses both edges.
// - Code 127 (DEL) and codes the font has no glyph for stay empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sheet_options.h"

namespace sheetmaker {

constexpr int sheetColumns = 16;
constexpr int sheetRows = 6;
constexpr int firstCode = 32;
constexpr int lastCode = 127;

struct CoverageSheet {
    int cellWidth = 0;
    int cellHeight = 0;
    int width = 0;                       // sheetColumns * cellWidth
    int height = 0;                      // sheetRows * cellHeight
    std::vector<std::uint8_t> coverage;  // width * height, rows top to bottom; 0 is background
    std::vector<int> clippedCodes;       // codes with ink that fell outside their cell
    std::vector<int> missingCodes;       // codes 33..126 the font has no glyph for
};

struct RenderResult {
    bool rendered = false;
    std::string error;  // when not rendered: what went wrong, for the user
    CoverageSheet sheet;
};

// Uses fontPath, pixelSize, antiAliased and the cell size of options.
// Anti-aliased coverage runs 0..255; mono coverage is 0 or 255.
RenderResult renderSheet(const SheetOptions& options);

}  // namespace sheetmaker
