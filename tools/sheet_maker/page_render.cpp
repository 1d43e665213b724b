#include "page_render.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "backend_memory.h"
#include "bmp_decode.h"
#include "grid_font.h"
#include "image.h"
#include "specimen_page.h"

namespace sheetmaker {

namespace {

// Up to count more bytes of the file; fewer at its end or on an error.
void readUpTo(const graphics::File& file, std::vector<std::uint8_t>& bytes, std::uint64_t count)
{
    constexpr std::size_t chunk = std::size_t{1} << 20;
    while (count > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk));
        const std::size_t old = bytes.size();
        bytes.resize(old + want);
        const std::size_t got = file.readNext({bytes.data() + old, want});
        bytes.resize(old + got);
        if (got < want) return;
        count -= got;
    }
}

}  // namespace

LoadedSheet loadLikeViewer(const std::string& path, std::int32_t width, std::int32_t height)
{
    LoadedSheet sheet;
    sheet.imageMade = graphics::imageSizeAllowed(width, height);
    std::vector<std::uint8_t> bytes;
    const graphics::File file(path);
    if (file.isOpen()) {
        readUpTo(file, bytes, graphics::bmpHeadBytes);
        if (const std::optional<graphics::BmpLayout> layout = graphics::readBmpLayout(bytes)) {
            const std::uint64_t needed = graphics::bmpBytesNeeded(*layout);
            if (needed > bytes.size()) readUpTo(file, bytes, needed - bytes.size());
        }
    }
    // Without an image, or with one too large to check, the decode runs on
    // an empty target: it still tells whether the reader takes the file.
    const bool checked = sheet.imageMade && std::int64_t{width} * height <= largestCheckedPixels;
    if (checked) {
        sheet.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFFFF00FF);
    }
    graphics::PixelTarget target{sheet.pixels.data(), checked ? width : 0, checked ? height : 0, checked ? width : 0};
    switch (graphics::decodeBmp(bytes, target)) {
    case graphics::BmpResult::decoded: sheet.outcome = LoadOutcome::decoded; break;
    case graphics::BmpResult::truncated: sheet.outcome = LoadOutcome::truncated; break;
    case graphics::BmpResult::refused: sheet.outcome = LoadOutcome::refused; break;
    }
    return sheet;
}

std::vector<std::uint32_t> drawPageLikeViewer(const std::string& path)
{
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
