// Turns coverage into the sheet's colours and picks the BMP form.
//
// Edge pixels blend the glyph colour toward black, never toward the magenta
// key: the viewer drops magenta pixels exactly, so a blend toward it would
// leave a pink fringe around every glyph.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bmp_writer.h"

namespace sheetmaker {

constexpr std::uint32_t keyColour = 0xFF00FF;

// 0xRRGGBB for one pixel: keyColour at coverage 0, otherwise each channel of
// foreground scaled by coverage / 255, rounded to nearest.
std::uint32_t inkPixel(std::uint32_t foreground, std::uint8_t coverage);

// Every pixel through inkPixel, as 0xFFRRGGBB: opaque, so readers that honour
// the fourth byte of a 32-bit file see the same picture.
std::vector<std::uint32_t> colourSheet(std::span<const std::uint8_t> coverage, std::uint32_t foreground);

// The colours a sheet can hold: keyColour first, then each distinct ink
// colour from faint to full (just the foreground without anti-aliasing).
// At most 256 entries, since there are 255 coverage levels above 0.
std::vector<std::uint32_t> sheetPalette(std::uint32_t foreground, bool antiAliased);

// The BMP form for bitsPerPixel 1, 8, 24 or 32; paletted forms get
// sheetPalette so index 0 is always the key colour.
bmpwriter::BmpForm sheetForm(int bitsPerPixel, std::uint32_t foreground, bool antiAliased);

}  // namespace sheetmaker
