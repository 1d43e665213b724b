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
        image->rows.colour.assign(static_cast<std::size_t>(height), 0xFFFF00FF);
        image->rows.stored.assign(static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    return image.release();
}

void destroyImage(Image* image) { delete image; }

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
    // A row the image does not store is one colour, copied as such.
    const std::uint8_t* stored = image->rows.stored.data() + y1;
    const Pixel* rowColours = image->rows.colour.data() + y1;
    const int screenWidth = frame->width();
    paintScreenRows(*frame, static_cast<int>(destY), rows, [&](Pixel* screenPixels) {
        const Pixel* from = image->pixels.data() + y1 * image->width + x1;
        Pixel* to = screenPixels + destY * screenWidth + destX;
        for (int row = 0; row < rows; ++row, from += image->width, to += screenWidth) {
            if (!stored[row]) {
                const Pixel colour = rowColours[row] & rgbMask;
                if (colour != keyColour) std::fill(to, to + columns, colour);
                continue;
            }
            for (int x = 0; x < columns; ++x) {
                Pixel colour = from[x] & rgbMask;
                to[x] = colour == keyColour ? to[x] : colour;
            }
        }
    });
}

}  // namespace graphics
