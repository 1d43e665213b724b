/*
 * Runs a sheet file through the graphics layer's own BMP loader and page drawing, then hands the
 * results back as plain pixel vectors that outlive the image or screen they came from.
 */
#include "page_render.h"

#include "backends/backend_memory.h"
#include "core/bmp_load.h"
#include "core/image.h"
#include "grid_font.h"
#include "specimen_page.h"

namespace sheetmaker {

LoadedSheet loadLikeViewer(const std::string& path, std::int32_t width, std::int32_t height)
{
    LoadedSheet sheet;
    sheet.imageMade = graphics::imageSizeAllowed(width, height);
    // Without an image, or with one too large to check, the decode runs on
    // an empty target: it still tells whether the reader takes the file.
    const bool checked = sheet.imageMade && std::int64_t{width} * height <= largestCheckedPixels;
    // The limit is 33554432 pixels, so 8192 x 4096 is still checked and one more row is not.
    if (checked) {
        sheet.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFFFF00FF);
    }
    graphics::PixelTarget target{sheet.pixels.data(), checked ? width : 0, checked ? height : 0, checked ? width : 0};
    switch (graphics::loadBmpFile(path, target)) {
    case graphics::BmpResult::decoded: sheet.outcome = LoadOutcome::decoded; break;
    case graphics::BmpResult::truncated: sheet.outcome = LoadOutcome::truncated; break;
    case graphics::BmpResult::refused: sheet.outcome = LoadOutcome::refused; break;
    }
    return sheet;
}

std::vector<std::uint32_t> drawPageLikeViewer(const std::string& path)
{
    // Neither the font nor the page call is handed the screen, so it must exist before them; the
    // inner block destroys the font before the pixels are copied.
    graphics::MemoryScreen screen;
    {
        const GridFont font(path);
        drawSpecimenPage(font, path);
    }
    std::vector<std::uint32_t> page(screen.pixels().begin(), screen.pixels().end());
    for (std::uint32_t& pixel : page) pixel &= graphics::rgbMask;
    return page;
}

}  // namespace sheetmaker
