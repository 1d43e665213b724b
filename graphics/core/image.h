// What an image is inside the layer. Back ends, the BMP load and tests see
// this; the program sees only Image*.
//
// An image's pixels live in one of two places. Its own rows: written by a
// load that decodes the file as it reads it (a pipe, RLE, a small sheet),
// each row costing memory only once written. Or, for a large uncompressed
// sheet in a file, a lazy area: the pixels stay in the file, which the
// image keeps open, and are read and decoded the first time the keyed copy
// (or at) wants them, so a sheet far larger than a page costs what the page
// draws. Pixels of the lazy area that the file no longer holds when they
// are first wanted read as the image's own rows beneath, as they would had
// the file ended there at the load.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/large_buffer.h"
#include "graphics.h"

namespace graphics {

// Which rows of an image hold their pixels. A row that does not reads as one
// colour everywhere (0xFFFF00FF in a new image) and its part of the pixel
// storage has never been written. The marks themselves start as untouched
// zero pages, a colour kept as its difference from a new image's, so they
// too cost memory only for the rows marked, however many rows are claimed.
class RowMarks {
public:
    RowMarks() = default;
    // Marks for rows rows, none stored, each reading as 0xFFFF00FF. Throws
    // std::bad_alloc when they cannot be had.
    explicit RowMarks(std::size_t rows)
        : colours(rows, LargeArray<Pixel>::Start::zeroed), storedRows(rows, LargeArray<std::uint8_t>::Start::zeroed)
    {
    }

    bool stored(std::uint64_t y) const { return storedRows.data()[y] != 0; }
    // What every pixel of row y reads as while it is not stored.
    Pixel colour(std::uint64_t y) const { return colours.data()[y] ^ newImageColour; }
    void store(std::uint64_t y) { storedRows.data()[y] = 1; }
    void readAs(std::uint64_t y, Pixel colour)
    {
        colours.data()[y] = colour ^ newImageColour;
        storedRows.data()[y] = 0;
    }

    // The marks of rows y, y + 1, ..., for a loop over rows that keeps
    // their place in locals rather than reach them through the marks.
    struct From {
        const std::uint8_t* storedRows;
        const Pixel* colours;
        bool stored(int i) const { return storedRows[i] != 0; }
        Pixel colour(int i) const { return colours[i] ^ newImageColour; }
    };
    From from(std::uint64_t y) const { return {storedRows.data() + y, colours.data() + y}; }

private:
    static constexpr Pixel newImageColour = 0xFFFF00FF;
    LargeArray<Pixel> colours;
    LargeArray<std::uint8_t> storedRows;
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
    if (target.rows && !target.rows->stored(y)) {
        if (!whole) std::fill(row, row + target.width, target.rows->colour(y));
        target.rows->store(y);
    }
    return row;
}

// Makes every pixel of row y read as colour; in an image without writing them.
inline void fillRow(const PixelTarget& target, std::uint64_t y, Pixel colour)
{
    if (target.rows) {
        target.rows->readAs(y, colour);
        return;
    }
    Pixel* row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride;
    std::fill(row, row + target.width, colour);
}

// Where a lazy area's pixels come from: a sheet's file, with what its
// headers said at the load.
class PixelSource {
public:
    // The most pixels one read asks for, count * rows.
    static constexpr int mostPixels = 16384;

    virtual ~PixelSource() = default;
    // Converts columns [x, x + count) of rows [y, y + rows) into out, row
    // after row, count pixels each, and sets held[r] to whether row y + r
    // was there in full; the pixels of a row that was not mean nothing. x is
    // a multiple of 8, so every row part starts on a byte. Never throws.
    virtual void read(int x, int count, int y, int rows, Pixel* out, std::uint8_t* held) = 0;
};

// Columns [0, width) of rows [firstRow, endRow) of an image, read from a
// source the first time they are wanted and kept from then on, so each
// pixel is read once and keeps what it was read as. They are read and kept
// in bands of bandWidth columns, each band's rows one after another, so
// what is kept of a large sheet is as compact as what was drawn from it;
// a band's part of a row that is all one colour (the background around a
// glyph, mostly) is kept as that colour, its pixels never written.
class LazyArea {
public:
    static constexpr int bandWidth = 64;

    // Gets all the memory it will use (std::bad_alloc when it cannot), so
    // reading pixels later never fails for want of it. What it reads it
    // keeps in storage, width * (endRow - firstRow) pixels that nothing else
    // uses while the area lives (the image's own rows beneath, when none of
    // them is stored), or in memory of its own when storage is nullptr.
    LazyArea(std::unique_ptr<PixelSource> source, int width, int firstRow, int endRow, Pixel* storage);

    // Moves what it keeps into memory of its own, so the storage it was
    // given is free again. Throws std::bad_alloc when that cannot be had.
    void keepOwnCopy();

    int width() const { return columns; }
    int top() const { return firstRow; }
    int bottom() const { return endRow; }  // one past the last row
    bool holdsRow(int y) const { return y >= firstRow && y < endRow; }

    // Reads from the source whatever of columns [x1, x2] and rows [y1, y2],
    // inclusive and inside the area, was not read before.
    void read(int x1, int x2, int y1, int y2);

    // Row y of the band that holds column x, as read: its pixels from the
    // band's first column on, or none and the one colour they all are; not
    // read when the source did not hold the row, so the image's own row
    // stands there.
    struct BandPart {
        const Pixel* pixels = nullptr;
        Pixel colour = 0;
        bool read = false;
        int lastColumn = 0;  // the band's
    };
    BandPart bandPart(int x, int y) const;

private:
    enum Mark : std::uint8_t { notRead = 0, pixelsRead = 1, colourRead = 2, notHeld = 3 };
    static constexpr int scratchPixels = PixelSource::mostPixels;

    int bandOf(int x) const { return x / bandWidth; }
    int widthOfBand(int band) const { return std::min(bandWidth, columns - band * bandWidth); }
    std::size_t markAt(int band, int y) const
    {
        return static_cast<std::size_t>(band) * static_cast<std::size_t>(endRow - firstRow) +
               static_cast<std::size_t>(y - firstRow);
    }
    Pixel* bandPixels(int band, int y) const
    {
        return pixels + markAt(band, firstRow) * bandWidth +
               static_cast<std::size_t>(y - firstRow) * static_cast<std::size_t>(widthOfBand(band));
    }
    bool anyNotRead(int firstBand, int lastBand, int y) const;

    std::unique_ptr<PixelSource> source;
    int columns;
    int firstRow;
    int endRow;
    LargeArray<Pixel> ownPixels;
    Pixel* pixels;                   // band after band; a band's rows mean something once read
    LargeArray<std::uint8_t> marks;  // a Mark a band a row, band after band
    LargeArray<Pixel> colours;       // the same: the colour of a part marked colourRead
    LargeArray<Pixel> scratch;       // rows as the source gives them, before they go to their bands
    LargeArray<std::uint8_t> held;
};

struct Image {
    int width = 0;
    int height = 0;
    LargeArray<Pixel> pixels;  // width * height, rows top to bottom; a row's part means something once stored
    RowMarks rows;
    std::unique_ptr<LazyArea> lazy;  // what stays in a file until wanted, over the rows above

    // Reads what the lazy area has not read yet into the image's own rows
    // and lets the area, and its file, go. Writers call it first.
    void settleLazyArea();

    // Row y, to be written into: it holds its pixels from now on.
    Pixel* row(int y)
    {
        settleLazyArea();
        return rowToWrite({pixels.data(), width, height, width, &rows}, y, false);
    }
    // The pixel as the keyed copy sees it; one still in the file is read.
    Pixel at(int x, int y) const;
    // Row y of the image's own rows as stored, or nullptr when every pixel of
    // it reads as rows.colour(y).
    const Pixel* storedRow(int y) const
    {
        if (!rows.stored(static_cast<std::size_t>(y))) return nullptr;
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
};

// The image as something writes into it, its lazy area settled first.
inline PixelTarget targetOf(Image& image)
{
    image.settleLazyArea();
    return {image.pixels.data(), image.width, image.height, image.width, &image.rows};
}

// The same limit createImage applies: rows padded to 16 bytes, under 2^32 bytes in all.
bool imageSizeAllowed(long long width, long long height);

// Lowers the limit createImage applies to padded pixel data (never raises it
// past 2^32 - 1). Only a fuzzer, which must stay inside its memory budget, wants this.
void limitImageBytes(unsigned long long limit);

}  // namespace graphics
