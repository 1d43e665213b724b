// The sheet as gridview holds it, and the page gridview draws with it,
// worked out by the viewer's own code on a screen that no window shows.
// Everything of the graphics layer beyond its public header sits behind
// these two calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sheetmaker {

enum class LoadOutcome {
    decoded,    // every row the sheet's image holds was converted
    truncated,  // the pixel data ended early; later rows stay transparent
    refused,    // not a BMP form the reader takes; nothing is drawn from it
};

struct LoadedSheet {
    LoadOutcome outcome = LoadOutcome::refused;
    bool imageMade = false;  // whether gridview can make an image of the probed size
    // The image after the load, width * height pixels 0xAARRGGBB, rows top
    // to bottom; untouched pixels are 0xFFFF00FF. Empty when no image is
    // made, or when it would hold more than largestCheckedPixels.
    std::vector<std::uint32_t> pixels;
};

constexpr std::int64_t largestCheckedPixels = std::int64_t{1} << 25;

// Reads the file at path as gridview's load does (no more than the picture
// its headers describe) into an image of width x height, the size the
// font's probe gave.
LoadedSheet loadLikeViewer(const std::string& path, std::int32_t width, std::int32_t height);

// The 640 x 480 specimen page gridview shows for the sheet at path, 0xRRGGBB,
// rows top to bottom. The path must open (graphics::File): the
// viewer's font ends the program when it does not.
std::vector<std::uint32_t> drawPageLikeViewer(const std::string& path);

constexpr int pageWidth = 640;
constexpr int pageHeight = 480;

}  // namespace sheetmaker
