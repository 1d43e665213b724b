/*
 * Builds a BMP in memory from 0xAARRGGBB pixels and writes byte buffers to disk. encodeBmp settles
 * the palette first, maps the pixels to palette indices, then encodes the pixel data, because the
 * header fields and the data offset depend on the sizes that come out. It then appends headers,
 * masks, palette, gap and pixel data in file order, and patches the file size in last. Forced
 * width and height fields change only what the header says: the encoders still walk the real size,
 * and index the picture without checking that it holds width * height pixels.
 */
#include "bmp_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace bmpwriter {
namespace {

// Appends little-endian values to a vector it does not own, which must outlive it. It keeps no
// position of its own, so encodeBmp can insert whole blocks into the same vector between calls.
class ByteSink {
public:
    explicit ByteSink(std::vector<std::uint8_t>& bytes) : bytes(bytes) {}
    void u8(std::uint32_t value) { bytes.push_back(static_cast<std::uint8_t>(value)); }
    void u16(std::uint32_t value)
    {
        // Each narrower call keeps only its low bits, so the value needs no masking: u16(0x0102)
        // appends 02 01.
        u8(value);
        u8(value >> 8);
    }
    void u32(std::uint32_t value)
    {
        u16(value);
        u16(value >> 16);
    }
    void zeros(std::size_t count) { bytes.insert(bytes.end(), count, 0); }

private:
    std::vector<std::uint8_t>& bytes;
};

// Overwrites four bytes in place, low byte first; bytes must already reach at + 4.
void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An 8-bit channel brought to a mask's width: cut to its top bits, or
// widened by repeating them; placed at the mask's lowest bit.
std::uint32_t channelToMask(std::uint32_t channel, std::uint32_t mask)
{
    // Without this exit the width below would come out as 32 - 32 - 32 = -32 and the shifts would
    // be invalid.
    if (mask == 0) return 0;
    const int low = std::countr_zero(mask);
    // The distance from the lowest to the highest set bit, so a gap inside a mask counts as part
    // of it. For 0x07E0, low is 5 and width is 32 - 21 - 5 = 6.
    const int width = 32 - std::countl_zero(mask) - low;
    std::uint64_t value = 0;
    if (width <= 8) {
        value = channel >> (8 - width);
    } else {
        // Lays copies of the channel from the top down and cuts the last one to fit. For width 10
        // and channel 0xAB: 0xAB << 2 gives 0x2AC, then 0xAB >> 6 adds 2, making 0x2AE.
        for (int filled = 0; filled < width; filled += 8) {
            const int shift = width - filled - 8;
            value |= shift >= 0 ? std::uint64_t{channel} << shift : std::uint64_t{channel} >> -shift;
        }
    }
    return static_cast<std::uint32_t>(value << low);
}

// The masks are in the order red, green, blue, alpha. A mask of 0 adds nothing, so a form without
// an alpha mask drops the alpha.
std::uint32_t packWithMasks(std::uint32_t pixel, const std::array<std::uint32_t, 4>& masks)
{
    return channelToMask((pixel >> 16) & 0xFF, masks[0]) | channelToMask((pixel >> 8) & 0xFF, masks[1]) |
           channelToMask(pixel & 0xFF, masks[2]) | channelToMask(pixel >> 24, masks[3]);
}

// Keeps the top five bits of each colour and leaves bit 15 clear: 0xFF8040 becomes 0x7C00 | 0x0200
// | 0x0008 = 0x7E08.
std::uint32_t pack555(std::uint32_t pixel)
{
    return (((pixel >> 19) & 0x1F) << 10) | (((pixel >> 11) & 0x1F) << 5) | ((pixel >> 3) & 0x1F);
}

// Palette indices of the picture, rows top to bottom.
std::vector<std::uint8_t> indicesOf(std::span<const std::uint32_t> picture, const std::vector<std::uint32_t>& palette,
                                    bool pictureHoldsIndices)
{
    std::vector<std::uint8_t> indices(picture.size());
    if (pictureHoldsIndices) {
        std::transform(picture.begin(), picture.end(), indices.begin(),
                       [](std::uint32_t value) { return static_cast<std::uint8_t>(value); });
        return indices;
    }
    std::unordered_map<std::uint32_t, std::uint8_t> indexOf;
    // Walks backwards so that the lowest index is stored last and wins when a colour appears
    // twice: with red at 0 and 2, red pixels get 0.
    for (std::size_t i = palette.size(); i-- > 0;) indexOf[palette[i] & 0xFFFFFF] = static_cast<std::uint8_t>(i);
    std::transform(picture.begin(), picture.end(), indices.begin(), [&](std::uint32_t pixel) {
        // Alpha is masked off here as it was for the keys, so pixels that differ only in alpha
        // share an entry. A colour missing from the palette falls back to index 0.
        const auto found = indexOf.find(pixel & 0xFFFFFF);
        return found == indexOf.end() ? std::uint8_t{0} : found->second;
    });
    return indices;
}

std::vector<std::uint32_t> paletteFromPicture(std::span<const std::uint32_t> picture, int bitsPerPixel)
{
    // The most entries the depth can address: 16 for 4 bits, 256 for 8.
    const std::size_t most = std::size_t{1} << std::min(bitsPerPixel, 8);
    std::vector<std::uint32_t> palette;
    std::unordered_map<std::uint32_t, bool> seen;
    for (const std::uint32_t pixel : picture) {
        // Colours that first appear after the palette is full are left out, and indicesOf then
        // gives them index 0.
        if (palette.size() == most) break;
        // emplace reports true only for a new key, so colours are listed once, in order of first
        // appearance.
        if (seen.emplace(pixel & 0xFFFFFF, true).second) palette.push_back(pixel & 0xFFFFFF);
    }
    // An empty picture still gets one black entry.
    if (palette.empty()) palette.push_back(0);
    return palette;
}

// Uncompressed rows, each padded to 4 bytes, in storage order.
std::vector<std::uint8_t> encodeRows(int width, int height, std::span<const std::uint32_t> picture,
                                     const std::vector<std::uint8_t>& indices, const BmpForm& form)
{
    const int bpp = std::max(form.bitsPerPixel, 0);
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 words, 16 bytes. The last byte is padding, already zero because data starts zeroed.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
    std::vector<std::uint8_t> data(rowBytes * height);
    const bool bitFields = form.compression == 3;
    for (int stored = 0; stored < height; ++stored) {
        // Unless topDown is set, the bottom row is stored first: with height 3, stored row 0 is
        // picture row 2.
        const int y = form.topDown ? stored : height - 1 - stored;
        std::uint8_t* out = data.data() + rowBytes * stored;
        for (int x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            const std::uint32_t pixel = picture[at];
            if (bpp == 0) {
                break;
            } else if (bpp <= 8) {
                const int bitAt = x * bpp;
                // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 gets
                // shift 4 and x = 1 gets shift 0.
                const int shift = 8 - bpp - bitAt % 8;
                // The mask stops an index too large for the depth from spilling into its
                // neighbour's bits; the OR keeps the pixels already placed in this byte.
                out[bitAt / 8] |= static_cast<std::uint8_t>((indices[at] & ((1u << bpp) - 1)) << shift);
            } else if (bpp == 16) {
                const std::uint32_t value = bitFields ? packWithMasks(pixel, form.masks) : pack555(pixel);
                out[2 * x] = static_cast<std::uint8_t>(value);
                out[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
            } else if (bpp == 24) {
                // Low byte first puts the colours in the file as blue, green, red.
                out[3 * x] = static_cast<std::uint8_t>(pixel);
                out[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
                out[3 * x + 2] = static_cast<std::uint8_t>(pixel >> 16);
            } else if (bpp == 32) {
                const std::uint32_t value = bitFields ? packWithMasks(pixel, form.masks) : pixel;
                for (int i = 0; i < 4; ++i) out[4 * x + i] = static_cast<std::uint8_t>(value >> (8 * i));
            }
            // Other depths stay zero: only their headers matter.
        }
    }
    return data;
}

// Run-length codes: runs of equal indices, absolute runs for stretches of
// three or more that do not repeat, an end-of-line after each row and an
// end-of-bitmap. Rows go bottom first unless topDown asks otherwise.
std::vector<std::uint8_t> encodeRunLength(int width, int height, const std::vector<std::uint8_t>& indices,
                                          const BmpForm& form, bool fourBit)
{
    std::vector<std::uint8_t> data;
    ByteSink out(data);
    for (int stored = 0; stored < height; ++stored) {
        const int y = form.topDown ? stored : height - 1 - stored;
        const std::uint8_t* row = indices.data() + static_cast<std::size_t>(y) * width;
        int x = 0;
        while (x < width) {
            // Counts the equal indices from x on, capped at 255 because the count is stored in one
            // byte.
            int run = 1;
            // Four-bit runs could repeat a pair of nibbles; only one-index runs are made.
            while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
            // A lone pixel with fewer than three left in the row is also coded as a run, since an
            // absolute run needs at least three.
            if (run >= 2 || width - x < 3) {
                out.u8(run);
                const std::uint32_t index = row[x] & (fourBit ? 0x0F : 0xFF);
                // A four-bit run alternates between the two halves of this byte, so both hold the
                // same index: 5 is written as 0x55.
                out.u8(fourBit ? (index << 4 | index) : index);
                x += run;
                continue;
            }
            // Extends the stretch until the next pixel would start a repeat, leaving that to a
            // run. For 1 2 3 4 4 4 it stops at length 3, so the row becomes 00 03 01 02 03 00,
            // then 03 04.
            int length = 1;
            while (x + length < width && length < 255 &&
                   !(x + length + 1 < width && row[x + length + 1] == row[x + length]))
                ++length;
            // After a zero byte the counts 0, 1 and 2 are codes for end of line, end of bitmap and
            // a move, so shorter stretches go out as runs of one. Only one pixel is consumed here;
            // the loop looks afresh at the next.
            if (length < 3) {
                out.u8(1);
                const std::uint32_t index = row[x] & (fourBit ? 0x0F : 0xFF);
                out.u8(fourBit ? (index << 4 | index) : index);
                ++x;
                continue;
            }
            out.u8(0);
            out.u8(length);
            std::size_t written = 0;
            if (fourBit) {
                for (int i = 0; i < length; i += 2) {
                    const std::uint32_t high = row[x + i] & 0x0F;
                    // An odd length leaves the last low half without a pixel, and it is written as
                    // 0.
                    const std::uint32_t low = i + 1 < length ? row[x + i + 1] & 0x0F : 0;
                    out.u8(high << 4 | low);
                    ++written;
                }
            } else {
                for (int i = 0; i < length; ++i) out.u8(row[x + i]);
                written = length;
            }
            // Absolute data must fill whole 16-bit words, counted in bytes written and not in
            // pixels: five four-bit pixels take 3 bytes and one of padding.
            if (written % 2) out.u8(0);
            x += length;
        }
        // The last row gets no end-of-line; the end-of-bitmap code that follows closes it.
        if (stored + 1 < height) {
            out.u8(0);
            out.u8(0);
        }
    }
    out.u8(0);
    out.u8(1);
    return data;
}

}  // namespace

std::vector<std::uint8_t> encodeBmp(int width, int height, std::span<const std::uint32_t> picture, const BmpForm& form)
{
    // Negative sizes become 0 before they are multiplied into buffer sizes, where they would turn
    // into huge unsigned numbers.
    width = std::max(width, 0);
    height = std::max(height, 0);
    const bool paletted = form.bitsPerPixel > 0 && form.bitsPerPixel <= 8;
    std::vector<std::uint32_t> palette = form.palette;
    if (paletted && palette.empty()) palette = paletteFromPicture(picture, form.bitsPerPixel);
    const std::vector<std::uint8_t> indices =
        paletted ? indicesOf(picture, palette, form.pictureHoldsIndices) : std::vector<std::uint8_t>{};

    std::vector<std::uint8_t> pixelData;
    // Given pixel data goes in untouched, and the size fields follow its length unless they are
    // forced too.
    if (form.pixelData) {
        pixelData = *form.pixelData;
    } else if (form.compression == 1 || form.compression == 2) {
        pixelData = encodeRunLength(width, height, indices, form, form.compression == 2);
    } else {
        pixelData = encodeRows(width, height, picture, indices, form);
    }

    const bool core = form.headerSize == 12;
    // A core header has no colour count: readers take the palette as full,
    // or as long as the gap before the pixel data allows.
    if (core && paletted) palette.resize(form.colorsUsed.value_or(1u << form.bitsPerPixel), 0);
    const std::size_t headerSize = static_cast<std::size_t>(std::max(form.headerSize, 0));
    // Only the 40-byte header is followed by separate masks; the longer ones hold them as fields
    // of their own.
    const std::size_t maskBytes =
        form.headerSize == 40 && form.compression == 3 ? (form.alphaMaskAfterHeader ? 16 : 12) : 0;
    const std::size_t paletteEntryBytes = core ? 3 : 4;
    // The 14 is the file header. A 40-byte header with four palette colours puts the pixels at 14
    // + 40 + 16 = 70.
    const std::size_t naturalOffset = 14 + headerSize + maskBytes + palette.size() * paletteEntryBytes;
    const std::size_t pixelStart = std::max<std::size_t>(naturalOffset, form.dataOffset.value_or(0));

    std::vector<std::uint8_t> bytes;
    bytes.reserve(pixelStart + pixelData.size());
    ByteSink out(bytes);
    out.u8(static_cast<std::uint8_t>(form.signature[0]));
    out.u8(static_cast<std::uint8_t>(form.signature[1]));
    out.u32(0);  // file size, filled in at the end
    out.u32(0);
    // A forced offset below the natural one is written as it is, while the pixel data still starts
    // at naturalOffset.
    out.u32(form.dataOffset.value_or(static_cast<std::uint32_t>(naturalOffset)));

    const auto widthField = static_cast<std::uint32_t>(form.widthField.value_or(width));
    // A negative height marks rows stored top first: height 2 is written as 0xFFFFFFFE.
    const auto heightField =
        static_cast<std::uint32_t>(form.heightField.value_or(form.topDown ? -std::int64_t{height} : height));
    if (core) {
        out.u32(12);
        out.u16(widthField);
        out.u16(heightField);
        out.u16(form.planes);
        out.u16(form.bitsPerPixel);
    } else {
        // The fullest header, cut or zero-padded to the size asked for.
        std::vector<std::uint8_t> header;
        ByteSink info(header);
        info.u32(static_cast<std::uint32_t>(headerSize));
        info.u32(widthField);
        info.u32(heightField);
        info.u16(form.planes);
        info.u16(form.bitsPerPixel);
        info.u32(form.compression);
        info.u32(form.imageSizeField.value_or(static_cast<std::uint32_t>(pixelData.size())));
        info.u32(2835);  // 72 dots an inch
        info.u32(2835);
        // A full palette is announced as 0, which stands for 2^bpp entries; three colours at 4
        // bits are announced as 3. The clamp keeps the shift valid for odd depths.
        const bool shortPalette = palette.size() < (std::size_t{1} << std::clamp(form.bitsPerPixel, 0, 31));
        info.u32(form.colorsUsed.value_or(paletted && shortPalette ? static_cast<std::uint32_t>(palette.size()) : 0));
        info.u32(0);
        for (const std::uint32_t mask : form.masks) info.u32(mask);
        info.u32(0x73524742);  // 'sRGB'
        info.zeros(36 + 12);   // end points and gamma, unused with sRGB
        info.u32(4);           // rendering intent: pictures
        info.zeros(12);        // no colour profile
        // The fields above add up to 124 bytes, and each shorter form is a prefix: 40 ends just
        // before the masks, 56 just after them and 108 after the gamma. Adding or reordering a
        // field would break all of them.
        header.resize(headerSize, 0);
        bytes.insert(bytes.end(), header.begin(), header.end());
    }
    if (maskBytes) {
        for (std::size_t i = 0; i < maskBytes / 4; ++i) out.u32(form.masks[i]);
    }
    for (const std::uint32_t colour : palette) {
        out.u8(colour);
        out.u8(colour >> 8);
        out.u8(colour >> 16);
        // Entries are stored blue, green, red, with a fourth zero byte except under the 12-byte
        // header.
        if (!core) out.u8(0);
    }
    // By now bytes holds exactly naturalOffset bytes, and pixelStart is at least that, so the
    // difference cannot go below zero. With a natural offset of 54 and a forced one of 64, ten
    // zeros are added.
    out.zeros(pixelStart - bytes.size());
    bytes.insert(bytes.end(), pixelData.begin(), pixelData.end());
    putU32(bytes, 2, form.fileSizeField.value_or(static_cast<std::uint32_t>(bytes.size())));
    return bytes;
}

// Replaces an existing file. Gives false when the file cannot be opened or fewer bytes are
// accepted than were handed over; an empty span leaves an empty file and counts as success.
bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    // Binary mode keeps Windows from turning each 0A byte into 0D 0A. The deleter closes the file
    // on every return, and is not called when fopen gave null.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

}  // namespace bmpwriter
