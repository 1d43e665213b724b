// What an image is inside the layer. Back ends, the BMP load and tests see
// this; the program sees only Image*.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/large_buffer.h"
#include "graphics.h"

namespace graphics {

// Which rows of an image hold their pixels. A row that does not reads as one
// colour everywhere (0xFFFF00FF in a new image) and its part of the pixel
// storage has never been written, so an image costs memory only where
// something was written into it.
struct RowMarks {
    std::vector<Pixel> colour;         // what each pixel of a row not stored reads as
    std::vector<std::uint8_t> stored;  // 1 once the row's pixels are in the storage
};

// A rectangle of pixels that something writes into: an image, or the screen.
// Writers reach rows through rowToWrite and fillRow, which keep the marks.
struct PixelTarget {
    Pixel* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // pixels from one row to the next
    RowMarks* rows = nullptr;   // an image's marks; nullptr when every row holds its pixels
};

// Row y of target, to be written into. A row not stored yet first gets the
// colour it read as, unless every pixel of it is about to be written (whole).
inline Pixel* rowToWrite(const PixelTarget& target, std::uint64_t y, bool whole)
{
    Pixel* row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride;
    if (target.rows && !target.rows->stored[y]) {
        if (!whole) std::fill(row, row + target.width, target.rows->colour[y]);
        target.rows->stored[y] = 1;
    }
    return row;
}

// Makes every pixel of row y read as colour; in an image without writing them.
inline void fillRow(const PixelTarget& target, std::uint64_t y, Pixel colour)
{
    if (target.rows) {
        target.rows->colour[y] = colour;
        target.rows->stored[y] = 0;
        return;
    }
    Pixel* row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride;
    std::fill(row, row + target.width, colour);
}

struct Image {
    int width = 0;
    int height = 0;
    LargeArray<Pixel> pixels;  // width * height, rows top to bottom; a row's part means something once stored
    RowMarks rows;

    // Row y, to be written into: it holds its pixels from now on.
    Pixel* row(int y) { return rowToWrite({pixels.data(), width, height, width, &rows}, y, false); }
    // Row y as stored, or nullptr when every pixel of it reads as rows.colour[y].
    const Pixel* storedRow(int y) const
    {
        if (!rows.stored[static_cast<std::size_t>(y)]) return nullptr;
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    Pixel at(int x, int y) const
    {
        const Pixel* stored = storedRow(y);
        return stored ? stored[x] : rows.colour[static_cast<std::size_t>(y)];
    }
};

inline PixelTarget targetOf(Image& image)
{
    return {image.pixels.data(), image.width, image.height, image.width, &image.rows};
}

// The same limit createImage applies: rows padded to 16 bytes, under 2^32 bytes in all.
bool imageSizeAllowed(long long width, long long height);

// Lowers the limit createImage applies to padded pixel data (never raises it
// past 2^32 - 1). Only a fuzzer, which must stay inside its memory budget, wants this.
void limitImageBytes(unsigned long long limit);

}  // namespace graphics
