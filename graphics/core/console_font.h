// The built-in console font that text output draws into the window with.
#pragma once

#include <cstdint>

namespace graphics {

constexpr int consoleGlyphWidth = 8;
constexpr int consoleGlyphHeight = 16;

// Rows top to bottom of the glyph for code; bit 7 of a row is its leftmost
// pixel. Codes without a glyph of their own get a box.
const std::uint8_t* consoleGlyph(unsigned char code);

}  // namespace graphics
