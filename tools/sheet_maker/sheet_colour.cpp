/*
 * Turns glyph coverage into sheet colours. Both colourSheet and sheetPalette go through inkPixel,
 * so with the same foreground an anti-aliased palette holds the RGB value of each pixel. sheetForm
 * attaches a palette only at 8 bits or fewer.
 */
#include "sheet_colour.h"

#include <algorithm>

namespace sheetmaker {

std::uint32_t inkPixel(std::uint32_t foreground, std::uint8_t coverage)
{
    if (coverage == 0) {
        return keyColour;
    }
    std::uint32_t pixel = 0;
    for (const int shift : {16, 8, 0}) {
        const std::uint32_t channel = (foreground >> shift) & 0xFF;
        // Adding 127 before the division rounds to nearest: channel 200 at coverage 128 gives
        // 25727 / 255 = 100.
        pixel |= ((channel * coverage + 127) / 255) << shift;
    }
    return pixel;
}

std::vector<std::uint32_t> colourSheet(std::span<const std::uint8_t> coverage, std::uint32_t foreground)
{
    std::vector<std::uint32_t> pixels(coverage.size());
    std::transform(coverage.begin(), coverage.end(), pixels.begin(),
                   [foreground](std::uint8_t value) { return 0xFF000000u | inkPixel(foreground, value); });
    return pixels;
}

std::vector<std::uint32_t> sheetPalette(std::uint32_t foreground, bool antiAliased)
{
    std::vector<std::uint32_t> palette{keyColour};
    const int faintest = antiAliased ? 1 : 255;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int coverage = faintest; coverage <= 255; ++coverage) {
        const std::uint32_t colour = inkPixel(foreground, static_cast<std::uint8_t>(coverage));
        if (std::find(palette.begin(), palette.end(), colour) == palette.end()) {
            palette.push_back(colour);
        }
    }
    return palette;
}

bmpwriter::BmpForm sheetForm(int bitsPerPixel, std::uint32_t foreground, bool antiAliased)
{
    bmpwriter::BmpForm form;
    form.bitsPerPixel = bitsPerPixel;
    if (bitsPerPixel <= 8) {
        form.palette = sheetPalette(foreground, antiAliased && bitsPerPixel == 8);
    }
    return form;
}

}  // namespace sheetmaker
