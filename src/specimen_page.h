// The page gridview shows: five lines drawn with the sheet's own glyphs.
#pragma once

#include <cstdint>
#include <string_view>

#include "grid_font.h"

// Draws the five lines at x = 0, one cell height plus one pixel apart: the
// path after "Load: ", a greeting with the digits, codes 64..95, codes
// 96..126 and a space, and the prompt for a key.
void drawSpecimenPage(const GridFont& font, std::string_view path);
