#include "core/bmp_load.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "core/screen.h"
#include "program.h"

namespace graphics {

namespace {

// What the load holds of the file at a time, beside one row in the decoder.
constexpr std::size_t chunkBytes = std::size_t{1} << 20;

std::uint64_t lazyAbove = chunkBytes;

// The file with its headers read: where every load starts. Throws
// std::bad_alloc when the file cannot be had.
struct OpenedBmp {
    explicit OpenedBmp(std::string_view path) : file(std::make_unique<File>(path))
    {
        if (!file->isOpen()) return;
        headBytes = file->readNext(head);
        layout = readBmpLayout({head.data(), headBytes});
    }

    std::unique_ptr<File> file;
    std::array<std::uint8_t, bmpHeadBytes> head{};
    std::size_t headBytes = 0;
    std::optional<BmpLayout> layout;
};

// Decodes the file into target as it reads it, a chunk at a time: the headers
// first, then no more than the picture they describe needs and the target
// takes, so a device, a pipe or a huge file costs a chunk and the rows
// written. Throws std::bad_alloc, before anything is written, when the
// buffers cannot be had.
BmpResult decodeAsRead(OpenedBmp& opened, PixelTarget target)
{
    LargeArray<std::uint8_t> chunk(chunkBytes);
    BmpDecoder decoder(*opened.layout, target);
    decoder.feed({opened.head.data(), opened.headBytes});
    const std::uint64_t needed = bmpBytesNeeded(*opened.layout);
    std::uint64_t left = needed > opened.headBytes ? needed - opened.headBytes : 0;
    while (left > 0 && decoder.wantsMore()) {
        const std::size_t got =
            opened.file->readNext({chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkBytes))});
        if (got == 0) break;
        decoder.feed({chunk.data(), got});
        left -= got;
    }
    return decoder.finish();
}

// A sheet's pixels where they lie in its file, read as the image wants them.
// The file stays open with the image: replaced or removed, it reads as it
// was; cut short or written over in place, a row reads as the file holds it
// when it is first wanted, and a row no longer there in full is not held.
class BmpFileSource final : public PixelSource {
public:
    BmpFileSource(std::unique_ptr<File> file, const BmpRowParts& parts)
        : file(std::move(file)), parts(parts), buffer(readBytes)
    {
    }

    void read(int x, int count, int y, int rows, Pixel* out, std::uint8_t* held) override
    {
        const auto left = static_cast<std::uint64_t>(x);
        const auto top = static_cast<std::uint64_t>(y);
        const std::uint64_t partBytes = parts.bytesFor(static_cast<std::uint64_t>(count));
        const std::uint64_t stride = parts.rowStride();
        // Rows lie one stride apart in the file, bottom-up ones backwards.
        // Where that leaves little between their parts, several come in one
        // read; otherwise each part is read alone.
        const int rowsARead = stride <= readBytes / 8
                                  ? static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(rows),
                                                                             (readBytes - partBytes) / stride + 1))
                                  : 1;
        for (int first = 0; first < rows; first += rowsARead) {
            const int block = std::min(rowsARead, rows - first);
            const std::uint64_t a = parts.offsetOf(left, top + static_cast<std::uint64_t>(first));
            const std::uint64_t b = parts.offsetOf(left, top + static_cast<std::uint64_t>(first + block - 1));
            const std::uint64_t start = std::min(a, b);
            const std::uint64_t span = std::max(a, b) - start + partBytes;
            const std::size_t got = file->readAt(start, {buffer.data(), static_cast<std::size_t>(span)});
            for (int r = first; r < first + block; ++r) {
                const std::uint64_t at = parts.offsetOf(left, top + static_cast<std::uint64_t>(r)) - start;
                held[r] = at + partBytes <= got;
                if (held[r])
                    parts.decode({buffer.data() + at, static_cast<std::size_t>(partBytes)},
                                 out + static_cast<std::ptrdiff_t>(r) * count, count);
            }
        }
    }

private:
    // A part of the most pixels a read may ask for, at 32 bits, fits.
    static constexpr std::size_t readBytes = PixelSource::mostPixels * 4;

    std::unique_ptr<File> file;
    BmpRowParts parts;
    LargeArray<std::uint8_t> buffer;
};

// Leaves an uncompressed sheet in a regular file, its palette read and the
// rows the file holds in full now counted, as the decoder would count them
// reading it through. False, having done nothing, when the sheet is better
// read whole. Throws std::bad_alloc, before anything changes, when the
// memory it needs cannot be had.
bool leaveInFile(OpenedBmp& opened, Image& image)
{
    const BmpLayout& layout = *opened.layout;
    if (layout.coding != BmpCoding::rows && layout.coding != BmpCoding::bitFields) return false;
    const std::int64_t fileSize = opened.file->regularSize();
    if (fileSize < 0) return false;
    const auto width = static_cast<int>(std::min<std::uint64_t>(layout.width, static_cast<std::uint64_t>(image.width)));
    const auto height =
        static_cast<int>(std::min<std::uint64_t>(layout.height, static_cast<std::uint64_t>(image.height)));

    std::array<std::uint8_t, 256 * 4> palette{};
    const std::uint64_t paletteBytes = layout.paletteEntries * layout.paletteEntryBytes;
    opened.file->readAt(layout.paletteStart, {palette.data(), static_cast<std::size_t>(paletteBytes)});
    const BmpRowParts parts(layout, {palette.data(), static_cast<std::size_t>(paletteBytes)});

    // Held stored rows are the first ones: the bottom of a bottom-up picture.
    const std::uint64_t held =
        parts.storedRowsHeld(static_cast<std::uint64_t>(fileSize), static_cast<std::uint64_t>(width));
    int firstRow = 0;
    int endRow = 0;
    if (layout.topDown) {
        endRow = static_cast<int>(std::min<std::uint64_t>(held, static_cast<std::uint64_t>(height)));
    } else {
        firstRow = static_cast<int>(std::min<std::uint64_t>(layout.height - held, static_cast<std::uint64_t>(height)));
        endRow = height;
    }
    const std::uint64_t pixelBytes =
        parts.bytesFor(static_cast<std::uint64_t>(width)) * static_cast<std::uint64_t>(std::max(endRow - firstRow, 0));
    if (pixelBytes <= lazyAbove) return false;

    // An earlier lazy area goes first, its rows written; then the rows
    // beneath the new one hold no pixels (as in any new image), the new area
    // can keep what it reads in their memory, and the image costs no more
    // than its own pixels where memory is committed whole (WebAssembly,
    // Windows).
    image.settleLazyArea();
    bool rowsBeneathFree = true;
    for (int y = firstRow; y < endRow && rowsBeneathFree; ++y)
        rowsBeneathFree = !image.rows.stored(static_cast<std::uint64_t>(y));
    Pixel* storage =
        rowsBeneathFree ? image.pixels.data() + static_cast<std::ptrdiff_t>(firstRow) * image.width : nullptr;
    image.lazy = std::make_unique<LazyArea>(std::make_unique<BmpFileSource>(std::move(opened.file), parts), width,
                                            firstRow, endRow, storage);
    return true;
}

}  // namespace

std::uint64_t readLazilyAbove(std::uint64_t bytes) { return std::exchange(lazyAbove, bytes); }

BmpResult loadBmpFile(std::string_view path, PixelTarget target)
{
    try {
        OpenedBmp opened(path);
        return opened.layout ? decodeAsRead(opened, target) : BmpResult::refused;
    } catch (const std::bad_alloc&) {
        return BmpResult::refused;
    }
}

void loadBmp(std::string_view path, Image* image)
{
    Frame* frame = openFrame();
    if (!image && !frame) return;
    // Out of memory, the load leaves its target as it was.
    try {
        OpenedBmp opened(path);
        if (!opened.layout) return;
        if (image) {
            if (!leaveInFile(opened, *image)) decodeAsRead(opened, targetOf(*image));
            return;
        }
        // Onto the screen the picture goes as it is, magenta included; the
        // screen keeps only the low 24 bits of every pixel. It is decoded
        // into a copy, so reading the file never holds the frame's lock.
        std::span<const Pixel> shown = frame->pixels();
        LargeArray<Pixel> copy(shown.size());
        std::copy(shown.begin(), shown.end(), copy.data());
        decodeAsRead(opened, {copy.data(), frame->width(), frame->height(), frame->width()});
        paintScreenRows(*frame, 0, frame->height(), [&](Pixel* pixels) {
            std::transform(copy.data(), copy.data() + copy.size(), pixels, [](Pixel p) { return p & rgbMask; });
        });
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace graphics
