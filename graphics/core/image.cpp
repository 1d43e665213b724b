#include "core/image.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/screen.h"

namespace graphics {

namespace {
unsigned long long imageByteLimit = (1ULL << 32) - 1;
}

void limitImageBytes(unsigned long long limit) { imageByteLimit = std::min(limit, (1ULL << 32) - 1); }

bool imageSizeAllowed(long long width, long long height)
{
    if (width <= 0 || height <= 0) return false;
    unsigned long long rowBytes = (static_cast<unsigned long long>(width) + 3) / 4 * 16;
    return rowBytes <= imageByteLimit && rowBytes * static_cast<unsigned long long>(height) <= imageByteLimit;
}

Image* createImage(std::int64_t width, std::int64_t height)
{
    if (!openFrame() || !imageSizeAllowed(width, height)) return nullptr;
    auto image = std::unique_ptr<Image>(new (std::nothrow) Image);
    if (!image) return nullptr;
    // Nothing is written yet: every row reads as magenta through its mark.
    try {
        image->pixels = LargeArray<Pixel>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        image->rows = RowMarks(static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    return image.release();
}

void destroyImage(Image* image) { delete image; }

LazyArea::LazyArea(std::unique_ptr<PixelSource> source, int width, int firstRow, int endRow, Pixel* storage)
    : source(std::move(source)), columns(width), firstRow(firstRow), endRow(endRow),
      ownPixels(storage ? 0 : static_cast<std::size_t>(width) * static_cast<std::size_t>(endRow - firstRow)),
      pixels(storage ? storage : ownPixels.data()),
      marks(markAt(bandOf(width - 1) + 1, firstRow), LargeArray<std::uint8_t>::Start::zeroed),
      colours(marks.size(), LargeArray<Pixel>::Start::zeroed), scratch(scratchPixels), held(scratchPixels)
{
}

void LazyArea::keepOwnCopy()
{
    if (ownPixels.data()) return;
    LargeArray<Pixel> copy(static_cast<std::size_t>(columns) * static_cast<std::size_t>(endRow - firstRow));
    // Only what was read as pixels means anything; the rest stays untouched.
    for (int band = 0; band <= bandOf(columns - 1); ++band)
        for (int y = firstRow; y < endRow; ++y)
            if (marks.data()[markAt(band, y)] == pixelsRead)
                std::copy_n(bandPixels(band, y), widthOfBand(band), copy.data() + (bandPixels(band, y) - pixels));
    ownPixels = std::move(copy);
    pixels = ownPixels.data();
}

bool LazyArea::anyNotRead(int firstBand, int lastBand, int y) const
{
    for (int band = firstBand; band <= lastBand; ++band)
        if (marks.data()[markAt(band, y)] == notRead) return true;
    return false;
}

// A row part of several bands is read at once, and so are as many rows as
// the scratch holds, so the source can read them in one go where it pays.
void LazyArea::read(int x1, int x2, int y1, int y2)
{
    constexpr int bandsAPass = scratchPixels / bandWidth;
    for (int firstBand = bandOf(x1); firstBand <= bandOf(x2); firstBand += bandsAPass) {
        const int lastBand = std::min(bandOf(x2), firstBand + bandsAPass - 1);
        const int left = firstBand * bandWidth;
        const int count = std::min(columns, (lastBand + 1) * bandWidth) - left;
        const int rowsAPass = std::max(1, scratchPixels / count);
        for (int y = y1; y <= y2;) {
            if (!anyNotRead(firstBand, lastBand, y)) {
                ++y;
                continue;
            }
            int rows = 1;
            while (rows < rowsAPass && y + rows <= y2 && anyNotRead(firstBand, lastBand, y + rows)) ++rows;
            source->read(left, count, y, rows, scratch.data(), held.data());
            for (int r = 0; r < rows; ++r) {
                for (int band = firstBand; band <= lastBand; ++band) {
                    const std::size_t at = markAt(band, y + r);
                    if (marks.data()[at] != notRead) continue;
                    if (!held.data()[r]) {
                        marks.data()[at] = notHeld;
                        continue;
                    }
                    const Pixel* from = scratch.data() + static_cast<std::ptrdiff_t>(r) * count +
                                        static_cast<std::ptrdiff_t>(band - firstBand) * bandWidth;
                    const int width = widthOfBand(band);
                    if (std::all_of(from + 1, from + width, [&](Pixel p) { return p == from[0]; })) {
                        marks.data()[at] = colourRead;
                        colours.data()[at] = from[0];
                    } else {
                        marks.data()[at] = pixelsRead;
                        std::copy_n(from, width, bandPixels(band, y + r));
                    }
                }
            }
            y += rows;
        }
    }
}

LazyArea::BandPart LazyArea::bandPart(int x, int y) const
{
    const int band = bandOf(x);
    const std::size_t at = markAt(band, y);
    BandPart part;
    part.lastColumn = band * bandWidth + widthOfBand(band) - 1;
    part.read = marks.data()[at] == pixelsRead || marks.data()[at] == colourRead;
    if (marks.data()[at] == pixelsRead) part.pixels = bandPixels(band, y);
    if (marks.data()[at] == colourRead) part.colour = colours.data()[at];
    return part;
}

// Rare: only a second load into the same image, or a write, comes here. A
// row the area gives whole is stored without being filled first. The area
// may keep what it read in the rows it is about to write, so it moves out
// first; without the memory for that (std::bad_alloc) nothing changes.
void Image::settleLazyArea()
{
    if (!lazy) return;
    lazy->keepOwnCopy();
    const std::unique_ptr<LazyArea> area = std::move(lazy);
    const PixelTarget target{pixels.data(), width, height, width, &rows};
    constexpr int rowsAtOnce = 64;
    for (int y = area->top(); y < area->bottom(); ++y) {
        if ((y - area->top()) % rowsAtOnce == 0)
            area->read(0, area->width() - 1, y, std::min(y + rowsAtOnce, area->bottom()) - 1);
        bool whole = area->width() == width;
        bool any = false;
        for (int x = 0; x < area->width(); x = area->bandPart(x, y).lastColumn + 1) {
            whole = whole && area->bandPart(x, y).read;
            any = any || area->bandPart(x, y).read;
        }
        if (!any) continue;
        Pixel* row = rowToWrite(target, static_cast<std::uint64_t>(y), whole);
        for (int x = 0; x < area->width();) {
            const LazyArea::BandPart part = area->bandPart(x, y);
            if (part.pixels) {
                std::copy(part.pixels, part.pixels + (part.lastColumn - x + 1), row + x);
            } else if (part.read) {
                std::fill(row + x, row + part.lastColumn + 1, part.colour);
            }
            x = part.lastColumn + 1;
        }
    }
}

Pixel Image::at(int x, int y) const
{
    if (lazy && x < lazy->width() && lazy->holdsRow(y)) {
        lazy->read(x, x, y, y);
        const LazyArea::BandPart part = lazy->bandPart(x, y);
        if (part.pixels) return part.pixels[x % LazyArea::bandWidth];
        if (part.read) return part.colour;
    }
    const Pixel* stored = storedRow(y);
    return stored ? stored[x] : rows.colour(static_cast<std::size_t>(y));
}

namespace {

// Magenta pixels are skipped, others written as their low 24 bits.
void copyRun(const Pixel* from, Pixel* to, int count)
{
    for (int x = 0; x < count; ++x) {
        const Pixel colour = from[x] & rgbMask;
        to[x] = colour == keyColour ? to[x] : colour;
    }
}

// The same into screen pixels never painted: the screen is written, never
// read. A fresh page read first, as copyRun does to choose without a branch,
// maps the shared zero page, which the first write then copies, flushing
// the TLB of every CPU the program's threads run on: the first page drawn
// took twice as long that way.
void copyRunIntoFresh(const Pixel* from, Pixel* to, int count)
{
    for (int x = 0; x < count; ++x) {
        const Pixel colour = from[x] & rgbMask;
        if (colour != keyColour) to[x] = colour;
    }
}

// The same as copyRun, writing nothing for a run all magenta, so the screen's
// untouched pages behind a large glyph's background stay so. The look
// first costs half again on small glyphs' short runs, so only parts of a
// lazy area, which large sheets have, take it.
void copyRunUnlessBackground(const Pixel* from, Pixel* to, int count)
{
    Pixel shown = 0;
    for (int x = 0; x < count; ++x) shown |= (from[x] & rgbMask) ^ keyColour;
    if (shown != 0) copyRun(from, to, count);
}

void fillRun(Pixel colour, Pixel* to, int count)
{
    colour &= rgbMask;
    if (colour != keyColour) std::fill(to, to + count, colour);
}

// Columns [from, end) of the image's own row y, to their place on the screen.
void copyOwnRow(const Image& image, int y, int from, int end, Pixel* to)
{
    if (const Pixel* own = image.storedRow(y)) {
        copyRun(own + from, to, end - from);
    } else {
        fillRun(image.rows.colour(static_cast<std::size_t>(y)), to, end - from);
    }
}

// Columns [left, end) of row y of an image with a lazy area, already read
// as far as they will be: band after band, and past the area the image's own.
void copyLazyRow(const Image& image, int y, int left, int end, Pixel* to)
{
    const LazyArea& lazy = *image.lazy;
    const int lazyEnd = std::min(end, lazy.width());
    int x = left;
    while (x < lazyEnd) {
        const LazyArea::BandPart part = lazy.bandPart(x, y);
        const int partEnd = std::min(part.lastColumn + 1, lazyEnd);
        if (part.pixels) {
            copyRunUnlessBackground(part.pixels + x % LazyArea::bandWidth, to + (x - left), partEnd - x);
        } else if (part.read) {
            fillRun(part.colour, to + (x - left), partEnd - x);
        } else {
            copyOwnRow(image, y, x, partEnd, to + (x - left));
        }
        x = partEnd;
    }
    if (x < end) copyOwnRow(image, y, x, end, to + (x - left));
}

}  // namespace

void copyKeyed(const Image* image, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
               std::int64_t destX, std::int64_t destY)
{
    Frame* frame = openFrame();
    if (!frame || !image) return;

    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::clamp<std::int64_t>(x1, 0, image->width - 1);
    x2 = std::clamp<std::int64_t>(x2, 0, image->width - 1);
    y1 = std::clamp<std::int64_t>(y1, 0, image->height - 1);
    y2 = std::clamp<std::int64_t>(y2, 0, image->height - 1);

    std::int64_t width = x2 - x1 + 1;
    std::int64_t height = y2 - y1 + 1;
    if (destX >= frame->width() || destY >= frame->height() || destX <= -width || destY <= -height) return;
    if (destX < 0) {
        x1 -= destX;
        width += destX;
        destX = 0;
    }
    if (destY < 0) {
        y1 -= destY;
        height += destY;
        destY = 0;
    }
    width = std::min<std::int64_t>(width, frame->width() - destX);
    height = std::min<std::int64_t>(height, frame->height() - destY);

    const int rows = static_cast<int>(height);
    const int columns = static_cast<int>(width);
    const int left = static_cast<int>(x1);
    const int top = static_cast<int>(y1);
    const LazyArea* lazy = image->lazy.get();
    // What is still in the file is read before the frame is locked, so the
    // window never waits on a file.
    if (lazy && left < lazy->width()) {
        const int lazyTop = std::max(top, lazy->top());
        const int lazyBottom = std::min(top + rows, lazy->bottom());
        if (lazyBottom > lazyTop)
            image->lazy->read(left, std::min(left + columns, lazy->width()) - 1, lazyTop, lazyBottom - 1);
    }

    const int screenWidth = frame->width();
    // Rows the image does not store are one colour, copied as such.
    const RowMarks::From marks = image->rows.from(static_cast<std::uint64_t>(y1));
    paintScreenRows(*frame, static_cast<int>(destY), rows, [&](Pixel* screenPixels) {
        const Pixel* from = image->pixels.data() + y1 * image->width + x1;
        Pixel* to = screenPixels + destY * screenWidth + destX;
        // Two loops, so a sheet read whole pays nothing for the lazy area.
        if (lazy) {
            for (int row = 0; row < rows; ++row, from += image->width, to += screenWidth) {
                if (lazy->holdsRow(top + row) && left < lazy->width()) {
                    copyLazyRow(*image, top + row, left, left + columns, to);
                } else if (!marks.stored(row)) {
                    fillRun(marks.colour(row), to, columns);
                } else {
                    copyRun(from, to, columns);
                }
            }
            return;
        }
        const int firstColumn = static_cast<int>(destX);
        for (int row = 0; row < rows; ++row, from += image->width, to += screenWidth) {
            if (!marks.stored(row)) {
                fillRun(marks.colour(row), to, columns);
                continue;
            }
            if (frame->paintsFreshColumns(static_cast<int>(destY) + row, firstColumn, firstColumn + columns))
                copyRunIntoFresh(from, to, columns);
            else copyRun(from, to, columns);
        }
    });
}

}  // namespace graphics
