// What an image is inside the layer. Back ends, the BMP load and tests see
// this; the program sees only Image*.
#pragma once

#include <cstddef>
#include <vector>

#include "graphics.h"
#include "large_buffer.h"

namespace graphics {

using PixelVector = std::vector<Pixel, LargeAllocator<Pixel>>;

struct Image {
    int width = 0;
    int height = 0;
    PixelVector pixels;  // width * height, rows top to bottom

    Pixel* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
    const Pixel* row(int y) const
    {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
};

// A rectangle of pixels that something writes into: an image, or the screen.
struct PixelTarget {
    Pixel* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // pixels from one row to the next
};

inline PixelTarget targetOf(Image& image) { return {image.pixels.data(), image.width, image.height, image.width}; }

// The same limit createImage applies: rows padded to 16 bytes, under 2^32 bytes in all.
bool imageSizeAllowed(long long width, long long height);

// Lowers the limit createImage applies to padded pixel data (never raises it
// past 2^32 - 1). Only a fuzzer, which must stay inside its memory budget, wants this.
void limitImageBytes(unsigned long long limit);

}  // namespace graphics
