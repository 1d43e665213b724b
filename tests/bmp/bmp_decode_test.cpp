// The BMP decoder against files made in code by the writer (and by
// ImageMagick from them). Expected pixels are worked out here, from the
// source picture, without the decoder's own tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/backend_memory.h"
#include "bmp_writer.h"
#include "core/bmp_decode.h"
#include "core/bmp_load.h"
#include "core/image.h"

namespace {

using bmpwriter::BmpForm;
using bmpwriter::encodeBmp;
using graphics::BmpResult;
using graphics::decodeBmp;
using graphics::Kernels;
using graphics::Pixel;
using graphics::PixelTarget;
using Bytes = std::vector<std::uint8_t>;

// Fills a target before a decode, so a pixel that still holds it was not written. It equals none
// of richColours, and its top byte of 0x5A sets it apart from opaque results.
constexpr Pixel sentinel = 0x5A17E1A5;

// Test rows print as their names.
template <typename Case>
    requires requires(const Case& row) { row.name; }
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row types; without it a failing row would print as raw bytes.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// Colours a source picture draws from; the top bytes vary for 32-bit forms.
const std::vector<Pixel> richColours = {
    0xFFFF00FF, 0x00000000, 0x80FFFFFF, 0x3C123456, 0xFF89ABCD, 0x01FEDCBA,
    0x7F00FF00, 0xC00000FF, 0x40FF0000, 0xFF0F0F0F, 0x10F0E1D2, 0xEE7F8081,
};

// Pixels lie row by row from the top with no gap between rows, so (x, y) is at y * width + x. The
// accessor checks no bounds.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;
    Pixel at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A run of one colour on the left of each row, then changing colours, so the
// RLE writer makes both runs and absolute runs.
Picture makePicture(int width, int height, std::size_t colourCount)
{
    Picture picture{width, height, {}};
    // With 6 colours, row 0 takes colours 0 0 0 0 4 5 0 1 2 and row 1 takes 1 1 1 1 0 1 2 3 4. The
    // remainder keeps the index below colourCount, which must be from 1 to the size of
    // richColours. A count of 2 leaves magenta and black.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.pixels.push_back(richColours[(x < 4 ? y : x + 2 * y) % colourCount]);
    return picture;
}

struct Target {
    int width = 0;
    int height = 0;
    // Declared before pixels because the constructor sizes pixels from it, and members are
    // initialised in the order of their declaration.
    int stride = 0;
    std::vector<Pixel> pixels;
    Target(int width, int height, int extraStride = 0)
        : width(width), height(height), stride(width + extraStride),
          pixels(static_cast<std::size_t>(stride) * height, sentinel)
    {
    }
    // Points into pixels, so the view is good only while this Target lives and the vector keeps
    // its storage.
    PixelTarget view() { return {pixels.data(), width, height, stride}; }
    Pixel at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * stride + x]; }
    // Looks at the extra stride columns too, so a write to the right of the picture area also
    // counts as a touch.
    bool untouched() const
    {
        return std::all_of(pixels.begin(), pixels.end(), [](Pixel p) { return p == sentinel; });
    }
};

// A channel of `bits` bits widened to 8 by repeating its bits.
int widened(int value, int bits)
{
    // The value must fit in the given bits. The top bits are repeated below it, so full scale
    // gives 255 at any width: 31 in 5 bits is 248 + 7. For a mixed value, 22 in 5 bits is 10110,
    // and 176 + 5 = 181 is 10110101. In 3 bits, 5 is 101, and 180 + 2 = 182 is 10110110.
    switch (bits) {
    case 1: return value * 255;
    case 2: return value * 85;
    case 3: return value * 36 + value / 2;
    case 4: return value * 17;
    case 5: return value * 8 + value / 4;
    case 6: return value * 4 + value / 16;
    case 7: return value * 2 + value / 64;
    default: return value;
    }
}

// The writer cuts an 8-bit channel to its top bits (or widens it past 8
// bits, which the reader cuts back); the reader widens it again.
int throughChannel(int channel, int bits)
{
    // A channel without a mask reads as 0, for alpha as for the colours.
    if (bits == 0) return 0;
    if (bits >= 8) return channel;
    // Channel 0xAB through 5 bits: 171 >> 3 is 21, which widens to 168 + 5 = 173, or 0xAD. The low
    // bits of the source are lost, so expected pixels have to take this same path.
    return widened(channel >> (8 - bits), bits);
}

// How many bits each channel's mask covers, 0 where the channel is absent. The widths say nothing
// of where the mask lies in the pixel.
struct ChannelBits {
    int red, green, blue, alpha;
};

Pixel throughBits(Pixel source, ChannelBits bits, bool alphaKept)
{
    // With alphaKept false the result is opaque whatever bits.alpha says. With it true and no
    // alpha bits, alpha comes out as 0: 0xFF89ABCD through {8, 8, 8, 0} gives 0x0089ABCD.
    const int alpha = alphaKept ? throughChannel(source >> 24, bits.alpha) : 0xFF;
    return static_cast<Pixel>(alpha) << 24 | static_cast<Pixel>(throughChannel((source >> 16) & 0xFF, bits.red)) << 16 |
           static_cast<Pixel>(throughChannel((source >> 8) & 0xFF, bits.green)) << 8 |
           static_cast<Pixel>(throughChannel(source & 0xFF, bits.blue));
}

// For forms that store no alpha: 0x3C123456 is expected back as 0xFF123456.
Pixel opaqueRgb(Pixel source) { return 0xFF000000 | (source & 0xFFFFFF); }

// What a loader reads of the file, judged from its head as the loader sees it; 0 when refused.
std::uint64_t bytesNeeded(const Bytes& file)
{
    // A file may be shorter than a full head, and asking a span for more than it holds is
    // undefined, hence the smaller of the two sizes.
    const auto head = std::span<const std::uint8_t>(file).first(std::min(graphics::bmpHeadBytes, file.size()));
    const std::optional<graphics::BmpLayout> layout = graphics::readBmpLayout(head);
    return layout ? graphics::bmpBytesNeeded(*layout) : 0;
}

// Both kernel sets: on x86 the fastest leave only row tails to the portable ones.
constexpr Kernels bothKernels[] = {Kernels::fastest, Kernels::portable};

const char* nameOf(Kernels kernels) { return kernels == Kernels::fastest ? "fastest kernels" : "portable kernels"; }

// Pieces of one byte cut every header field, row and code; the others cut
// rows and codes at places that shift from one to the next.
constexpr std::size_t pieceSizes[] = {1, 2, 3, 5, 16, 61};

// Fed to a BmpDecoder in pieces of any size, as a load reads it, a file
// decodes as it does whole; and once the decoder wants no more, nothing
// that follows changes the target, so a load may stop reading there.
void expectSameInPieces(const Bytes& file, Target whole)
{
    // The decode below overwrites the pixels of whole, so their starting state is kept here for
    // the runs in pieces to begin from.
    const std::vector<Pixel> before = whole.pixels;
    const BmpResult wholeResult = decodeBmp(file, whole.view());
    const auto bytes = std::span<const std::uint8_t>(file);
    const std::optional<graphics::BmpLayout> layout =
        graphics::readBmpLayout(bytes.first(std::min(graphics::bmpHeadBytes, file.size())));
    // The file must have a readable layout, since a decoder is built from it; refused files cannot
    // be checked here. A failed ASSERT returns from this helper, not from the test that called it.
    ASSERT_TRUE(layout.has_value());
    for (const std::size_t piece : pieceSizes) {
        Target target = whole;
        // Puts back the starting pixels but keeps the size and stride copied from whole. This
        // comes before the view is taken, as the view points into this vector.
        target.pixels = before;
        graphics::BmpDecoder decoder(*layout, target.view());
        std::vector<Pixel> whenDone;
        // The last piece is whatever is left: a 9 x 5 picture at 24 bits makes 54 + 5 * 28 = 194
        // bytes, which pieces of 61 cut into 61, 61, 61 and 11.
        for (std::size_t at = 0; at < file.size(); at += piece) {
            decoder.feed(bytes.subspan(at, std::min(piece, file.size() - at)));
            // The snapshot is taken once, when the decoder first wants no more, and feeding goes
            // on to the end of the file. A later write would make the snapshot differ from the
            // final pixels. An empty snapshot means that none was taken yet.
            if (!decoder.wantsMore() && whenDone.empty()) whenDone = target.pixels;
        }
        EXPECT_EQ(decoder.finish(), wholeResult) << piece << "-byte pieces";
        EXPECT_EQ(target.pixels, whole.pixels) << piece << "-byte pieces";
        // Skipped when the decoder wanted more to the end, as it may with a cut file, and for a
        // target of no pixels, whose snapshot is empty.
        if (!whenDone.empty()) {
            EXPECT_EQ(whenDone, whole.pixels) << piece << "-byte pieces, when done";
        }
    }
}

// ---------------------------------------------------------------------------
// Every accepted form, decoded whole.

struct FormCase {
    // Becomes part of the test's name, so it must be unique in its table and made of letters,
    // digits and underscores, as GoogleTest requires.
    std::string name;
    BmpForm form;
    std::size_t colours;  // how many colours the source picture uses
    // Turns a source pixel into the one the decoder should give, with the loss the form brings:
    // dropped alpha, or channels cut to fewer bits.
    std::function<Pixel(Pixel)> expected;
};

// The masks stand in the order red, green, blue, alpha, and bits holds the width of each. The two
// must agree, since the file is written from masks and the expected pixels are computed from bits.
struct MaskSet {
    std::string name;
    std::array<std::uint32_t, 4> masks;
    ChannelBits bits;
};

std::vector<FormCase> acceptedForms()
{
    std::vector<FormCase> cases;
    // Five header sizes, six depths and two row orders make 60 combinations; the 6 top-down ones
    // with a 12-byte header are left out, which leaves 54 rows.
    for (const int header : {12, 40, 56, 108, 124}) {
        for (const int bpp : {1, 4, 8, 16, 24, 32}) {
            for (const bool topDown : {false, true}) {
                if (topDown && header == 12) continue;  // core sizes are unsigned
                FormCase row{"h" + std::to_string(header) + "_bpp" + std::to_string(bpp) + (topDown ? "_topdown" : ""),
                             BmpForm{.headerSize = header, .bitsPerPixel = bpp, .topDown = topDown}, richColours.size(),
                             opaqueRgb};
                if (bpp <= 8) row.colours = bpp == 1 ? 2 : 6;  // 4 and 8 bits: a palette shorter than 2^bpp
                // Without masks, 16 bits are read as 5 bits a channel and no alpha: 0xFF89ABCD has
                // red 0x89, which becomes 17 and widens to 136 + 4 = 140, or 0x8C.
                if (bpp == 16) row.expected = [](Pixel p) { return throughBits(p, {5, 5, 5, 0}, false); };
                // Uncompressed 32-bit pixels keep their stored top byte, even 0, so the source is
                // expected back unchanged.
                if (bpp == 32) row.expected = [](Pixel p) { return p; };
                cases.push_back(row);
            }
        }
    }
    // Beside the usual layouts these cover swapped red and blue, channels of a single bit that
    // leave most of the pixel unused, and a green mask of 0, which must read as 0.
    const std::vector<MaskSet> masks16 = {
        {"565", {0xF800, 0x07E0, 0x001F, 0}, {5, 6, 5, 0}},
        {"4444", {0x0F00, 0x00F0, 0x000F, 0xF000}, {4, 4, 4, 4}},
        {"1555", {0x7C00, 0x03E0, 0x001F, 0x8000}, {5, 5, 5, 1}},
        {"bgr565", {0x001F, 0x07E0, 0xF800, 0}, {5, 6, 5, 0}},
        {"1bit", {0x0004, 0x0002, 0x0001, 0}, {1, 1, 1, 0}},
        {"no_green", {0x7C00, 0, 0x001F, 0}, {5, 0, 5, 0}},
    };
    // These add channels wider than 8 bits, where the top 8 count, and uneven widths of 16, 3, 7
    // and 6. With all masks zero each channel reads as 0, alpha included, so the whole picture is
    // expected as 0x00000000.
    const std::vector<MaskSet> masks32 = {
        {"8888", {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {8, 8, 8, 8}},
        {"888", {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, {8, 8, 8, 0}},
        {"rgba_order", {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, {8, 8, 8, 8}},
        {"10_10_10_2", {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, {10, 10, 10, 2}},
        {"4444", {0x0F00, 0x00F0, 0x000F, 0xF000}, {4, 4, 4, 4}},
        {"1bit", {0x0004, 0x0002, 0x0001, 0x0008}, {1, 1, 1, 1}},
        {"16_3_7_6", {0xFFFF0000, 0x0000E000, 0x00001FC0, 0x0000003F}, {16, 3, 7, 6}},
        {"all_zero", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const int header : {40, 56, 108, 124}) {
        for (const int bpp : {16, 32}) {
            for (const MaskSet& set : bpp == 16 ? masks16 : masks32) {
                // After a 40-byte header only three masks are read: no alpha.
                ChannelBits bits = set.bits;
                // For a 32-bit pixel this makes the expected alpha 0, not 0xFF, because alphaKept
                // stays true and a channel of no bits reads as 0.
                if (header == 40) bits.alpha = 0;
                // At 16 bits the result is opaque even when the masks name an alpha channel, as
                // 4444 and 1555 do after the longer headers.
                const bool alphaKept = bpp == 32;
                // Top-down order goes with the 108-byte header alone, so masked rows are tested
                // both ways up without doubling the table. The lambda copies bits and alphaKept,
                // because it runs long after this iteration's variables are gone.
                cases.push_back({"h" + std::to_string(header) + "_bitfields" + std::to_string(bpp) + "_" + set.name,
                                 BmpForm{.headerSize = header,
                                         .bitsPerPixel = bpp,
                                         .compression = 3,
                                         .topDown = header == 108,
                                         .masks = set.masks,
                                         .alphaMaskAfterHeader = header == 40 && set.bits.alpha > 0},
                                 richColours.size(), [=](Pixel p) { return throughBits(p, bits, alphaKept); }});
            }
        }
    }
    // Run-length forms appear bottom-up only, since a top-down one is among the refused forms. Six
    // colours fit the 4-bit indices of the second kind.
    for (const int header : {40, 124}) {
        const std::string suffix = "_h" + std::to_string(header);
        cases.push_back({"rle8" + suffix, {.headerSize = header, .bitsPerPixel = 8, .compression = 1}, 6, opaqueRgb});
        cases.push_back({"rle4" + suffix, {.headerSize = header, .bitsPerPixel = 4, .compression = 2}, 6, opaqueRgb});
    }
    // Colour count 0 means a full palette, cut here by where the data starts.
    cases.push_back({"colours_used_0_short_palette", {.bitsPerPixel = 8, .colorsUsed = 0}, 6, opaqueRgb});
    // The headers end at byte 54 and a 4-bit palette takes at most 64 bytes more, so by 118 all is
    // read. Pixel data at 200 is found only by following the stored offset.
    cases.push_back({"pixel_data_after_a_gap", {.bitsPerPixel = 4, .dataOffset = 200}, 6, opaqueRgb});
    return cases;
}

class AcceptedForm : public testing::TestWithParam<FormCase> {};

TEST_P(AcceptedForm, DecodesEveryPixelAndKnowsItsSize)
{
    const FormCase& row = GetParam();
    for (const Kernels kernels : bothKernels) {
        // Widths 17 and 33 are one past 16 and 32, so a loop that takes that many pixels at a time
        // leaves a tail of one; 1 x 1 is all tail. At 1 bit, 33 pixels take 5 bytes padded to 8.
        for (const auto& [width, height] : {std::pair{9, 5}, {1, 1}, {17, 3}, {33, 2}, {70, 2}}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << ", " << nameOf(kernels));
            const Picture picture = makePicture(width, height, row.colours);
            const Bytes file = encodeBmp(width, height, picture.pixels, row.form);
            Target target(width, height);
            // Stops here on any other result, as the pixels below would then be compared for
            // nothing.
            ASSERT_EQ(decodeBmp(file, target.view(), kernels), BmpResult::decoded);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(target.at(x, y), row.expected(picture.at(x, y))) << "at " << x << "," << y;
            // The count must match to the byte, row padding included: 9 x 5 at 24 bits is 54 + 5 *
            // 28 = 194.
            EXPECT_EQ(bytesNeeded(file), file.size());
        }
    }
}

TEST_P(AcceptedForm, DecodesTheSameFedInPieces)
{
    const FormCase& row = GetParam();
    // Fewer sizes than in the test above, as the helper decodes a file once whole and once more
    // for each piece size.
    for (const auto& [width, height] : {std::pair{9, 5}, {33, 2}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const Picture picture = makePicture(width, height, row.colours);
        expectSameInPieces(encodeBmp(width, height, picture.pixels, row.form), Target(width, height));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, AcceptedForm, testing::ValuesIn(acceptedForms()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Refused forms: the target keeps every pixel, and no byte count is given.

struct RefusedCase {
    std::string name;
    // Describes an otherwise ordinary 9 x 5 file. Fields such as widthField change what the header
    // says, while the picture handed to the writer stays the same.
    BmpForm form;
    // Damages the finished bytes where a form cannot express the fault, such as a file cut short.
    // The default does nothing, but it has to be there: calling an empty std::function throws.
    std::function<void(Bytes&)> poke = [](Bytes&) {};
};

void putU32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    // Low byte first, as BMP fields are stored: 0xFFFFFFF0 at 14 writes F0 FF FF FF over the
    // information header's size. The vector must already reach at + 4 bytes.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Most rows change one thing from an accepted form, so the refusal can be put down to it. The
// positions follow from the headers: these end at 54, so data at 40 lies inside them. Three masks
// after them end at 66, so 60 lies inside the masks, both as a data offset and as a cut. A
// 124-byte header ends at 138, so a cut at 100 falls within it.
const std::vector<RefusedCase> refusedForms = {
    {"not_bm", {.signature = {'B', 'A'}}},
    {"header_size_64", {.headerSize = 64}},
    {"header_size_16", {.headerSize = 16}},
    {"header_size_0", {.headerSize = 0}},
    {"header_size_41", {.headerSize = 41}},
    {"planes_2", {.planes = 2}},
    {"planes_0", {.planes = 0}},
    {"width_0", {.widthField = 0}},
    {"width_negative", {.widthField = -9}},
    {"height_0", {.heightField = 0}},
    {"core_width_0", {.headerSize = 12, .widthField = 0}},
    {"core_height_0", {.headerSize = 12, .heightField = 0}},
    {"compression_4", {.compression = 4}},
    {"compression_5", {.compression = 5}},
    {"compression_6", {.bitsPerPixel = 32, .compression = 6}},
    {"bpp_0", {.bitsPerPixel = 0}},
    {"bpp_2", {.bitsPerPixel = 2}},
    {"bpp_64", {.bitsPerPixel = 64}},
    {"bitfields_24", {.bitsPerPixel = 24, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF, 0}}},
    {"bitfields_8", {.bitsPerPixel = 8, .compression = 3}},
    {"rle8_topdown", {.bitsPerPixel = 8, .compression = 1, .topDown = true}},
    {"rle4_topdown", {.bitsPerPixel = 4, .compression = 2, .topDown = true}},
    {"rle8_with_4bpp", {.bitsPerPixel = 4, .compression = 1}},
    {"rle4_with_8bpp", {.bitsPerPixel = 8, .compression = 2}},
    {"data_inside_header", {.dataOffset = 40}},
    {"data_inside_masks", {.bitsPerPixel = 16, .compression = 3, .masks = {0xF800, 0x7E0, 0x1F, 0}, .dataOffset = 60}},
    {"empty_file", {}, [](Bytes& b) { b.clear(); }},
    {"cut_in_file_header", {}, [](Bytes& b) { b.resize(10); }},
    {"cut_in_info_header", {.headerSize = 124}, [](Bytes& b) { b.resize(100); }},
    {"cut_in_masks",
     {.bitsPerPixel = 16, .compression = 3, .masks = {0xF800, 0x7E0, 0x1F, 0}},
     [](Bytes& b) { b.resize(60); }},
    {"header_size_huge", {}, [](Bytes& b) { putU32(b, 14, 0xFFFFFFF0); }},
};

class RefusedForm : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedForm, LeavesTargetUntouched)
{
    const RefusedCase& row = GetParam();
    const Picture picture = makePicture(9, 5, 2);
    Bytes file = encodeBmp(9, 5, picture.pixels, row.form);
    // Runs after encoding, since it changes the bytes the decoder will see.
    row.poke(file);
    Target target(9, 5);
    EXPECT_EQ(decodeBmp(file, target.view()), BmpResult::refused);
    EXPECT_TRUE(target.untouched());
    // The layout reader has to refuse by itself too, because loaders judge a file from its head
    // before any pixel is decoded. These are EXPECT checks, so one failure does not hide the
    // others.
    EXPECT_FALSE(graphics::readBmpLayout(file).has_value());
}

INSTANTIATE_TEST_SUITE_P(Forms, RefusedForm, testing::ValuesIn(refusedForms),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Pixel data that ends early keeps the rows stored before the end.

struct TruncationCase {
    std::string name;
    BmpForm form;
    long cutAfterData;  // bytes of pixel data left; negative cuts before bfOffBits
    // Counted in the order of the file, so for a bottom-up picture these are the lowest rows. A
    // row counts once its pixel bytes are there, padding or not: at 24 bits, 2 * 28 + 27 bytes
    // keep 3 rows and 2 * 28 + 26 keep 2.
    int storedRowsKept;
    // Truncated unless a row says otherwise. The one that does lacks only the padding of the last
    // row, 139 bytes of 140, so no pixel is lost and the file counts as decoded.
    BmpResult result = BmpResult::truncated;
};

// 9 pixels a row: 24 bits take 27 bytes (28 with padding), 8 bits 9 (12),
// 1 bit 2 (4).
const std::vector<TruncationCase> truncations = {
    {"24_no_data", {}, 0, 0},
    {"24_one_byte", {}, 1, 0},
    {"24_two_rows", {}, 2 * 28, 2},
    {"24_third_row_less_padding", {}, 2 * 28 + 27, 3},
    {"24_third_row_less_a_byte", {}, 2 * 28 + 26, 2},
    {"24_last_row_less_padding", {}, 4 * 28 + 27, 5, BmpResult::decoded},
    {"24_topdown_two_rows", {.topDown = true}, 2 * 28 + 5, 2},
    {"24_topdown_four_rows", {.topDown = true}, 4 * 28, 4},
    {"8_cut_in_palette", {.bitsPerPixel = 8}, -5, 0},
    {"8_one_row", {.bitsPerPixel = 8}, 12 + 8, 1},
    {"8_topdown_three_rows", {.bitsPerPixel = 8, .topDown = true}, 3 * 12 + 8, 3},
    {"1_four_rows", {.bitsPerPixel = 1}, 3 * 4 + 2, 4},
    {"1_topdown_one_row", {.bitsPerPixel = 1, .topDown = true}, 4 + 1, 1},
    {"32_core_two_rows", {.headerSize = 12, .bitsPerPixel = 32}, 2 * 36 + 35, 2},
    {"16_bitfields_topdown",
     {.headerSize = 56, .bitsPerPixel = 16, .compression = 3, .topDown = true, .masks = {0xF800, 0x7E0, 0x1F, 0}},
     20 * 2,
     2},
};

class Truncation : public testing::TestWithParam<TruncationCase> {};

TEST_P(Truncation, KeepsRowsStoredBeforeTheEnd)
{
    const TruncationCase& row = GetParam();
    // One bit can tell two colours apart; the other depths have room for six.
    const Picture picture = makePicture(9, 5, row.form.bitsPerPixel == 1 ? 2 : 6);
    Bytes file = encodeBmp(9, 5, picture.pixels, row.form);
    // Reads the low two bytes of the pixel data's offset. That is enough here, as the largest
    // offset, after a full 256-entry palette, is 14 + 40 + 1024 = 1078.
    const long dataOffset = file[10] | file[11] << 8;
    // A negative cutAfterData ends the file before the pixel data: -5 at 8 bits removes the last
    // palette bytes along with all the rows.
    file.resize(static_cast<std::size_t>(dataOffset + row.cutAfterData));

    Target whole(9, 5);
    // The uncut file's decode serves as the reference, so this test judges which rows survive and
    // leaves the colours to the AcceptedForm tests.
    ASSERT_EQ(decodeBmp(encodeBmp(9, 5, picture.pixels, row.form), whole.view()), BmpResult::decoded);
    Target target(9, 5);
    EXPECT_EQ(decodeBmp(file, target.view()), row.result);
    for (int y = 0; y < 5; ++y) {
        // Turns a target row into its place in the file: bottom-up, y = 4 is stored first. With
        // two rows kept, y = 4 and y = 3 must match the reference while y = 0 to 2 still hold the
        // sentinel. A row cut in the middle must not be written in part.
        const int stored = row.form.topDown ? y : 4 - y;
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(target.at(x, y), stored < row.storedRowsKept ? whole.at(x, y) : sentinel)
                << "at " << x << "," << y;
    }
}

TEST_P(Truncation, KeepsTheSameRowsFedInPieces)
{
    const TruncationCase& row = GetParam();
    const Picture picture = makePicture(9, 5, row.form.bitsPerPixel == 1 ? 2 : 6);
    Bytes file = encodeBmp(9, 5, picture.pixels, row.form);
    const long dataOffset = file[10] | file[11] << 8;
    file.resize(static_cast<std::size_t>(dataOffset + row.cutAfterData));
    // The cuts leave the headers whole, which the helper needs to read a layout. It then expects
    // finish to report the same result as the decode in one go.
    expectSameInPieces(file, Target(9, 5));
}

INSTANTIATE_TEST_SUITE_P(Cuts, Truncation, testing::ValuesIn(truncations),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Palette indices and hand-made RLE codes; grids are palette indices, rows
// top to bottom, -1 where the target keeps its sentinel.

const std::vector<std::uint32_t> threeColours = {0xFF00FF, 0x00FF00, 0x123456};

struct CodedCase {
    std::string name;
    BmpForm form;
    int width, height;
    // One entry a pixel, width times height in all. The top row comes first, though run-length
    // codes fill the picture from the bottom up.
    std::vector<int> expectedIndices;
    // Pixels aimed above the top row, by a run or after a delta, give truncated. Data that stops
    // right after the last row's end-of-line code counts as decoded without an end-of-bitmap code.
    // A run past the right edge is cut at the edge and is no failure.
    BmpResult result;
    std::vector<Pixel> indices = {};  // the picture, for forms not given as codes
};

Pixel colourOf(int index)
{
    if (index < 0) return sentinel;
    // Indices past the three entries are expected as opaque black, so 3, 200 and 255 mean the same
    // here. The one-entry palette case writes 5 for its second pixel for this reason: index 1
    // would give green.
    return index < 3 ? 0xFF000000 | threeColours[index] : 0xFF000000;
}

// Take {3,1, 0,2,1,1, 2,2, 0,0, 0,3,0,1,2,0, 0,1} on 6 x 4. A run puts three 1s at the left of the
// bottom row, and the delta moves one right and one up, to x = 4. A run of two 2s fills that row
// to its end, and 0,0 starts the next one. Three literal indices 0, 1, 2 follow with a padding
// byte, and 0,1 ends the picture.
BmpForm rle8(Bytes codes) { return {.bitsPerPixel = 8, .compression = 1, .palette = threeColours, .pixelData = codes}; }
// A byte holds two indices, the high half first, and a run alternates between them: 5, 0x12 gives
// 1 2 1 2 1. Literal indices are packed the same way and padded to an even number of bytes, so 0,
// 3, 0x21, 0x00 gives 2 1 0.
BmpForm rle4(Bytes codes) { return {.bitsPerPixel = 4, .compression = 2, .palette = threeColours, .pixelData = codes}; }

// Each expected picture is written a row a line.
// clang-format off
const std::vector<CodedCase> codedCases = {
    {"index_beyond_palette_8",
     {.bitsPerPixel = 8, .palette = threeColours, .pictureHoldsIndices = true}, 6, 1,
     {0, 1, 2, 3, 200, 255}, BmpResult::decoded, {0, 1, 2, 3, 200, 255}},
    {"index_beyond_palette_1",
     {.bitsPerPixel = 1, .palette = {0xFF00FF}, .pictureHoldsIndices = true}, 3, 1,
     {0, 5, 0}, BmpResult::decoded, {0, 1, 0}},
    {"colours_used_beyond_what_fits",
     {.bitsPerPixel = 4, .palette = threeColours, .pictureHoldsIndices = true, .colorsUsed = 16}, 5, 1,
     {0, 1, 2, 3, 15}, BmpResult::decoded, {0, 1, 2, 3, 15}},
    {"core_palette_cut_by_data_offset",
     {.headerSize = 12, .bitsPerPixel = 8, .palette = threeColours, .pictureHoldsIndices = true, .colorsUsed = 3}, 4, 1,
     {2, 1, 0, 9}, BmpResult::decoded, {2, 1, 0, 9}},
    {"rle8_runs_delta_absolute",
     rle8({3, 1, 0, 2, 1, 1, 2, 2, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1}), 6, 4,
     {-1, -1, -1, -1, -1, -1,
      0, 1, 2, -1, -1, -1,
      -1, -1, -1, -1, 2, 2,
      1, 1, 1, -1, -1, -1}, BmpResult::decoded},
    {"rle8_end_of_bitmap_early",
     rle8({2, 2, 0, 1, 5, 1}), 3, 2,
     {-1, -1, -1,
      2, 2, -1}, BmpResult::decoded},
    {"rle8_long_data_after_end_of_bitmap",
     rle8([] { Bytes codes = {2, 2, 0, 1}; codes.resize(600, 1); return codes; }()), 2, 1,
     {2, 2}, BmpResult::decoded},
    {"rle8_index_beyond_palette",
     rle8({2, 7, 0, 3, 1, 250, 2, 0, 0, 1}), 5, 1,
     {3, 3, 1, 3, 2}, BmpResult::decoded},
    {"rle8_data_ends_without_end_of_bitmap",
     rle8({3, 1, 0, 0, 1, 2}), 3, 3,
     {-1, -1, -1,
      2, -1, -1,
      1, 1, 1}, BmpResult::truncated},
    {"rle8_no_end_of_bitmap_after_last_row",
     rle8({2, 1, 0, 0, 2, 2, 0, 0}), 2, 2,
     {2, 2,
      1, 1}, BmpResult::decoded},
    {"rle8_run_past_right_edge_is_cut",
     rle8({2, 1, 0, 0, 4, 2, 0, 1}), 3, 2,
     {2, 2, 2,
      1, 1, -1}, BmpResult::decoded},
    {"rle8_run_above_top_row",
     rle8({2, 1, 0, 0, 0, 2, 1, 0, 1, 2, 0, 0, 1, 0}), 2, 2,
     {-1, 2,
      1, 1}, BmpResult::truncated},
    {"rle8_delta_past_right_edge",
     rle8({1, 1, 0, 2, 9, 0, 1, 2, 0, 1}), 3, 1,
     {1, -1, -1}, BmpResult::decoded},
    {"rle8_delta_above_top_row",
     rle8({1, 1, 0, 2, 0, 3, 1, 2, 0, 1}), 3, 2,
     {-1, -1, -1,
      1, -1, -1}, BmpResult::truncated},
    {"rle8_absolute_run_cut",
     rle8({0, 4, 1, 2}), 4, 1,
     {-1, -1, -1, -1}, BmpResult::truncated},
    {"rle8_delta_cut",
     rle8({1, 2, 0, 2, 1}), 3, 1,
     {2, -1, -1}, BmpResult::truncated},
    {"rle8_no_data", rle8({}), 2, 1, {-1, -1}, BmpResult::truncated},
    {"rle4_runs_delta_absolute",
     rle4({5, 0x12, 0, 0, 0, 2, 2, 0, 0, 3, 0x21, 0x00, 0, 0, 0, 5, 0x01, 0x20, 0x10, 0, 0, 1}), 6, 3,
     {0, 1, 2, 0, 1, -1,
      -1, -1, 2, 1, 0, -1,
      1, 2, 1, 2, 1, -1}, BmpResult::decoded},
    {"rle4_odd_width_absolute_and_padding",
     rle4({0, 3, 0x12, 0x10, 0, 0, 3, 0x20, 0, 1}), 3, 2,
     {2, 0, 2,
      1, 2, 1}, BmpResult::decoded},
    {"rle4_index_beyond_palette",
     rle4({2, 0xF1, 0, 1}), 2, 1,
     {3, 1}, BmpResult::decoded},
    {"rle4_odd_width_rows_rounded_to_bytes",
     rle4({4, 0x12, 0, 0, 0, 4, 0x21, 0x20, 0, 1}), 3, 2,
     {2, 1, 2,
      1, 2, 1}, BmpResult::decoded},
};
// clang-format on

class Coded : public testing::TestWithParam<CodedCase> {};

// Checks the pixels even when the result is truncated, since what was drawn before the data ended
// has to stay. A -1 in the grid makes sure that skipped pixels were left alone and not painted
// with some background.
TEST_P(Coded, GivesPaletteColoursAndKeepsWhatIsSkipped)
{
    const CodedCase& row = GetParam();
    const Bytes file = encodeBmp(row.width, row.height, row.indices, row.form);
    Target target(row.width, row.height);
    EXPECT_EQ(decodeBmp(file, target.view()), row.result);
    for (int y = 0; y < row.height; ++y)
        for (int x = 0; x < row.width; ++x)
            EXPECT_EQ(target.at(x, y), colourOf(row.expectedIndices[static_cast<std::size_t>(y) * row.width + x]))
                << "at " << x << "," << y;
}

TEST_P(Coded, DecodesTheSameFedInPieces)
{
    const CodedCase& row = GetParam();
    // One-byte pieces part a count from its index and a delta from its offsets, so the decoder has
    // to carry a half-read code over to the next feed. The case with long data after the end has
    // 596 more bytes after the end-of-bitmap code, which must change nothing.
    expectSameInPieces(encodeBmp(row.width, row.height, row.indices, row.form), Target(row.width, row.height));
}

INSTANTIATE_TEST_SUITE_P(Codes, Coded, testing::ValuesIn(codedCases), [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// 16-bit bit fields stored by hand: masks reaching past the pixel's 16 bits
// and masks with gaps, which count as the run from lowest to highest bit.

struct RawMaskCase {
    std::string name;
    std::array<std::uint32_t, 4> masks;
    // Takes the 16-bit value as stored and gives the pixel expected, worked out by hand for the
    // row's masks and not from the mask numbers.
    std::function<Pixel(std::uint32_t)> expected;
};

// In the second row, 0x0F0F counts as the 12 bits 0 to 11 and 0x8001 as all 16, and each is cut to
// its top 8 bits. So 0x1234 gives red 0x23 and green 0x12, which makes 0xFF231200.
const std::vector<RawMaskCase> rawMaskCases = {
    {"past_16_bits",
     {0x3F000, 0xFFFF0000, 0x0FFF, 0},
     [](std::uint32_t p) {
         // Bits 12 to 17 are masked but the pixel ends at 15, so red reaches 15 at most of a
         // possible 63. For 0xF000 that is 15 * 4 + 0 = 60, and the pixel is 0xFF3C0000. The green
         // mask lies wholly past the pixel and adds nothing, while blue is 12 bits cut to 8.
         const std::uint32_t red = p >> 12;  // a 6-bit channel whose top bits lie past the pixel
         return 0xFF000000 | (red * 4 + red / 16) << 16 | ((p & 0xFFF) >> 4);
     }},
    {"gaps",
     {0x0F0F, 0x8001, 0, 0},
     [](std::uint32_t p) { return 0xFF000000 | ((p & 0xFFF) >> 4) << 16 | ((p >> 8) & 0xFF) << 8; }},
};

class RawMasks : public testing::TestWithParam<RawMaskCase> {};

TEST_P(RawMasks, WidenWhatThePixelHolds)
{
    const std::vector<std::uint32_t> values = {0xF000, 0x0ABC, 0xFFFF, 0,      0x1234, 0x8000,
                                               0x7FFF, 0x0FFF, 0xF0F0, 0x8001, 0x5555};
    Bytes data;
    // Pixels are stored low byte first, so 0x0ABC becomes BC 0A.
    for (const std::uint32_t value : values) {
        data.push_back(static_cast<std::uint8_t>(value));
        data.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    data.resize(24, 0);  // 22 bytes of pixels padded to 4
    const int width = static_cast<int>(values.size());
    // The picture is left empty because pixelData supplies the rows as they stand. The 56-byte
    // header has room for all four masks.
    const Bytes file = encodeBmp(
        width, 1, {},
        {.headerSize = 56, .bitsPerPixel = 16, .compression = 3, .masks = GetParam().masks, .pixelData = data});
    // Both kernel sets must agree with the hand-made formula. Eleven pixels are no multiple of 4
    // or 8, so a loop that takes that many at a time leaves a tail in the same row.
    for (const Kernels kernels : bothKernels) {
        Target target(width, 1);
        ASSERT_EQ(decodeBmp(file, target.view(), kernels), BmpResult::decoded);
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(target.at(x, 0), GetParam().expected(values[x]))
                << "value " << std::hex << values[x] << ", " << nameOf(kernels);
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, RawMasks, testing::ValuesIn(rawMaskCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Only the area common to picture and target is written.

struct AreaCase {
    std::string name;
    BmpForm form;
    // The picture is 9 x 5 throughout. extraStride adds columns between the target's rows that
    // belong to no pixel and have to keep the sentinel.
    int targetWidth, targetHeight, extraStride;
};

const std::vector<AreaCase> areaCases = {
    {"smaller_24", {}, 4, 3, 3},
    {"smaller_24_topdown", {.topDown = true}, 5, 2, 0},
    {"smaller_1", {.bitsPerPixel = 1}, 3, 4, 2},
    {"smaller_4", {.bitsPerPixel = 4}, 3, 1, 1},
    {"smaller_rle8", {.bitsPerPixel = 8, .compression = 1}, 6, 2, 1},
    {"smaller_rle4", {.bitsPerPixel = 4, .compression = 2}, 5, 3, 0},
    {"larger_24", {}, 12, 8, 2},
    {"larger_16", {.bitsPerPixel = 16}, 10, 6, 0},
    {"larger_rle8", {.bitsPerPixel = 8, .compression = 1}, 11, 9, 0},
    {"wider_shorter_32", {.bitsPerPixel = 32}, 20, 2, 1},
    {"narrower_taller_8_topdown", {.bitsPerPixel = 8, .topDown = true}, 2, 9, 1},
    {"empty_target", {}, 0, 0, 0},
};

class CommonArea : public testing::TestWithParam<AreaCase> {};

TEST_P(CommonArea, WritesOnlyTheCommonArea)
{
    const AreaCase& row = GetParam();
    const Picture picture = makePicture(9, 5, row.form.bitsPerPixel == 1 ? 2 : 6);
    const Bytes file = encodeBmp(9, 5, picture.pixels, row.form);
    // A decode into a target of the picture's own size, to compare the common area with.
    Target whole(9, 5);
    ASSERT_EQ(decodeBmp(file, whole.view()), BmpResult::decoded);
    Target target(row.targetWidth, row.targetHeight, row.extraStride);
    // A target smaller or larger than the picture, or one with no pixels at all, is no failure.
    EXPECT_EQ(decodeBmp(file, target.view()), BmpResult::decoded);
    // x runs over the whole stride, so the columns past the target's width are checked too. For a
    // 4 x 3 target with stride 7, x = 0 to 3 must match the reference and 4 to 6 hold the
    // sentinel. The test for the common area comes before whole.at, which would otherwise read
    // outside the 9 x 5 reference.
    for (int y = 0; y < target.height; ++y)
        for (int x = 0; x < target.stride; ++x)
            ASSERT_EQ(target.at(x, y), x < std::min(9, target.width) && y < 5 ? whole.at(x, y) : sentinel)
                << "at " << x << "," << y;
}

TEST_P(CommonArea, WritesTheSameFedInPieces)
{
    const AreaCase& row = GetParam();
    const Picture picture = makePicture(9, 5, row.form.bitsPerPixel == 1 ? 2 : 6);
    // The empty target goes through as well: there the pixel comparisons are between empty
    // vectors, and what is left to compare is the result.
    expectSameInPieces(encodeBmp(9, 5, picture.pixels, row.form),
                       Target(row.targetWidth, row.targetHeight, row.extraStride));
}

INSTANTIATE_TEST_SUITE_P(Targets, CommonArea, testing::ValuesIn(areaCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Into an image, whose rows hold their pixels only once written and until
// then read as their mark's colour: every form reads as it does in a plain
// target filled with magenta, rows given whole are stored without a fill,
// and rows of zero bytes are not stored at all.

struct MarkedTarget {
    int width = 0;
    int height = 0;
    std::vector<Pixel> storage;  // sentinel where nothing was written: a row stored unfilled shows it
    // One mark a row: either the row's pixels are in storage, or the row has a single colour and
    // storage holds nothing for it.
    graphics::RowMarks rows;
    MarkedTarget(int width, int height)
        : width(width), height(height), storage(static_cast<std::size_t>(width) * height, sentinel),
          rows(static_cast<std::size_t>(height))
    {
    }
    // Unlike Target's view this one passes the row marks as well, which is what lets the decoder
    // leave a row unstored.
    PixelTarget view() { return {storage.data(), width, height, width, &rows}; }
    Pixel at(int x, int y) const
    {
        // Reads as an image would. A row marked as stored but not filled all the way lets the
        // sentinel through, and the comparison with the plain target then fails.
        return rows.stored(y) ? storage[static_cast<std::size_t>(y) * width + x] : rows.colour(y);
    }
};

void expectSameInImage(const Bytes& file, int width, int height)
{
    Target plain(width, height);
    // Rows of an image that the file does not reach read as opaque magenta, so the plain target
    // has to start out in that colour for the two to agree.
    std::fill(plain.pixels.begin(), plain.pixels.end(), 0xFFFF00FF);
    MarkedTarget image(width, height);
    // The results are compared with each other and not with a fixed value, so files that end early
    // can be checked here too.
    EXPECT_EQ(decodeBmp(file, image.view()), decodeBmp(file, plain.view()));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(image.at(x, y), plain.at(x, y)) << "at " << x << "," << y;
}

// Adds a test to a suite that is instantiated further up. It still runs over all of that suite's
// rows, as GoogleTest pairs tests with instantiations when the program starts.
TEST_P(AcceptedForm, ReadsTheSameInAnImage)
{
    const FormCase& row = GetParam();
    const Picture picture = makePicture(9, 5, row.colours);
    expectSameInImage(encodeBmp(9, 5, picture.pixels, row.form), 9, 5);
}

TEST_P(Coded, ReadsTheSameInAnImage)
{
    const CodedCase& row = GetParam();
    // Skips and early ends leave parts of rows unwritten, so these cases show whether a row
    // reached in part gets its remaining pixels filled with magenta.
    expectSameInImage(encodeBmp(row.width, row.height, row.indices, row.form), row.width, row.height);
}

TEST_P(CommonArea, ReadsTheSameInAnImage)
{
    const AreaCase& row = GetParam();
    const Picture picture = makePicture(9, 5, row.form.bitsPerPixel == 1 ? 2 : 6);
    // Targets wider than 9 pixels or taller than 5 rows leave room the file does not cover, and
    // that room must read as magenta.
    expectSameInImage(encodeBmp(9, 5, picture.pixels, row.form), row.targetWidth, row.targetHeight);
}

struct MarkCase {
    std::string name;
    BmpForm form;
    std::vector<Pixel> rowColours;  // the picture, 3 pixels a row, one colour a row, top to bottom
    int targetWidth;
    // One character a row from the top, so "-s-" means that only the middle row of three is held
    // in storage.
    std::string stored;                  // a mark a target row: 's' stored, '-' not
    // Has as many entries as stored has dashes. Black at 24 bits is all zero bytes and reads back
    // as 0xFF000000, while zero bytes at 32 bits read as 0. At 8 bits they mean palette entry 0,
    // so with 0xABCDEF in that place the row reads as 0xFFABCDEF.
    std::vector<Pixel> unstoredColours;  // what the unstored rows read as, top to bottom
};

// clang-format off
const std::vector<MarkCase> markCases = {
    {"rows_given_whole_are_stored", {}, {0xFF123456, 0xFFFF00FF}, 3, "ss", {}},
    {"black_24_bit_rows_are_zero_bytes", {}, {0xFF000000, 0xFF123456, 0xFF000000}, 3, "-s-",
     {0xFF000000, 0xFF000000}},
    {"zero_32_bit_rows", {.bitsPerPixel = 32}, {0x00000000, 0x01000000}, 3, "-s", {0}},
    {"zero_bytes_are_palette_entry_0", {.bitsPerPixel = 8, .palette = {0xABCDEF, 0x000000}},
     {0xFF000000, 0xFFABCDEF}, 3, "s-", {0xFFABCDEF}},
    {"rows_narrower_than_the_image_are_filled_and_stored", {}, {0xFF000000, 0xFF123456}, 5, "ss", {}},
    {"rle_stores_only_the_rows_it_reaches", {.bitsPerPixel = 8, .compression = 1, .pixelData = Bytes{0, 0, 2, 1, 0, 1}},
     {0xFF000000, 0xFF000000, 0xFF000000}, 3, "-s-", {0xFFFF00FF, 0xFFFF00FF}},
};
// clang-format on

class Marks : public testing::TestWithParam<MarkCase> {};

TEST_P(Marks, StoreRowsOnlyWhereTheFileWritesPixels)
{
    const MarkCase& row = GetParam();
    const int height = static_cast<int>(row.rowColours.size());
    std::vector<Pixel> picture;
    // Three pixels of one colour make a row, so rows of zero bytes come from choosing the colour
    // alone.
    for (const Pixel colour : row.rowColours) picture.insert(picture.end(), 3, colour);
    const Bytes file = encodeBmp(3, height, picture, row.form);
    MarkedTarget image(row.targetWidth, height);
    EXPECT_EQ(decodeBmp(file, image.view()), BmpResult::decoded);
    std::string stored;
    std::vector<Pixel> unstoredColours;
    // Gathers the marks of all rows before comparing, so a failure shows the whole pattern at
    // once. A colour is asked for only where the row is not stored, since a stored row has its
    // pixels in storage instead.
    for (int y = 0; y < height; ++y) {
        stored += image.rows.stored(y) ? 's' : '-';
        if (!image.rows.stored(y)) unstoredColours.push_back(image.rows.colour(y));
    }
    EXPECT_EQ(stored, row.stored);
    EXPECT_EQ(unstoredColours, row.unstoredColours);
    // The marks could be right and the pixels wrong, so the same file is also compared with a
    // plain target.
    expectSameInImage(file, row.targetWidth, height);
}

INSTANTIATE_TEST_SUITE_P(Rows, Marks, testing::ValuesIn(markCases), [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Left in its file: an image loaded from an uncompressed sheet in a file
// reads its pixels where they are first wanted, and reads pixel for pixel,
// and draws, as the same file read whole, in whatever order its pixels are
// wanted; RLE is read whole either way.

// A file in the temporary folder, named after the test that makes it (tests
// run side by side), removed when done.
class FileOnDisk {
public:
    explicit FileOnDisk(const Bytes& bytes)
    {
        // Shared by all objects of this class, so two files made in the same test get different
        // names.
        static int made = 0;
        // Null when no test is running, so a FileOnDisk can only be made from within a test.
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." + std::to_string(++made);
        // Names of parameterised tests contain slashes, which would be taken for folders in the
        // path.
        std::replace(name.begin(), name.end(), '/', '-');
        path = (std::filesystem::temp_directory_path() / ("gridview-" + name + ".bmp")).string();
        // An EXPECT, because GoogleTest's ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(bmpwriter::writeFile(path, bytes)) << path;
    }
    ~FileOnDisk()
    {
        // With an error code given, remove reports failure through it and not by throwing, which a
        // destructor must not do. A file already gone is no error either.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // A copy would remove the file while the other object still names it.
    FileOnDisk(const FileOnDisk&) = delete;
    FileOnDisk& operator=(const FileOnDisk&) = delete;

    std::string path;
};

// Images go back through destroyImage, not delete, also when a failed ASSERT leaves a test early.
struct ImageDeleter {
    void operator()(graphics::Image* image) const { graphics::destroyImage(image); }
};
using ImagePtr = std::unique_ptr<graphics::Image, ImageDeleter>;

// A new image loaded from path, left in the file where it can be or read
// whole; a screen must be open.
ImagePtr loadImage(const std::string& path, int width, int height, bool leftInFile)
{
    // The limit is a setting shared by all loads, and the call hands back the former one. With a
    // limit of 0 a file of any size is above it; with the largest 64-bit number none can be, so
    // the file is read whole.
    const std::uint64_t before = graphics::readLazilyAbove(leftInFile ? 0 : ~std::uint64_t{0});
    ImagePtr image(graphics::createImage(width, height));
    // Without an image the picture would go onto the screen instead, so a failed createImage skips
    // the load and the caller gets null.
    if (image) graphics::loadBmp(path, image.get());
    // Restored on both paths, so one test's choice does not reach the next load.
    graphics::readLazilyAbove(before);
    return image;
}

// Keyed copies that cut bands of the lazy area, rows and the screen's edges,
// as (x1, y1, x2, y2, destX, destY) with w and h the image's last column
// and row.
struct CopyCase {
    std::int64_t x1, y1, x2, y2, destX, destY;
};

std::vector<CopyCase> copiesOver(int width, int height)
{
    const std::int64_t w = width - 1;
    const std::int64_t h = height - 1;
    // The second case gives its corners in reverse, and the sixth has them outside the image on
    // all sides. Columns 61 to 70 straddle column 64 in an image of 130 columns but lie wholly
    // beyond one of 9. The last two cases take a part of one row, the first and the last.
    return {
        {0, 0, w, h, 0, 0},     {w, h, 0, 0, 3, 2},   {61, 0, 70, h, 5, 1},
        {64, 1, 64, 1, 0, 0},   {w, 0, w, h, 9, 9},   {-5, -5, w + 5, h + 5, -2, -3},
        {2, 0, w, 0, 600, 470}, {1, h, w, h, 20, 30},
    };
}

// The screen after each copy of the image, in turn, onto a grey page.
std::vector<std::vector<Pixel>> screensAfterCopies(const graphics::Image& image)
{
    std::vector<std::vector<Pixel>> screens;
    for (const CopyCase& copy : copiesOver(image.width, image.height)) {
        // copyKeyed is given no screen and draws on the one that is open, so this object has to
        // live while the copy is made. A new one for each copy starts again from plain grey, and
        // no copy shows through in the next.
        graphics::MemoryScreen memory(0x202020);
        graphics::copyKeyed(&image, copy.x1, copy.y1, copy.x2, copy.y2, copy.destX, copy.destY);
        // The pixels are copied out because the screen is gone at the end of this turn of the
        // loop.
        screens.emplace_back(memory.pixels().begin(), memory.pixels().end());
    }
    return screens;
}

// Every pixel, the last first, so rows and bands are wanted out of order.
std::vector<Pixel> pixelsBackwards(const graphics::Image& image)
{
    std::vector<Pixel> pixels;
    // The list comes out reversed, bottom right pixel first. Callers compare two lists made this
    // way, so the order does not matter to them.
    for (int y = image.height - 1; y >= 0; --y)
        for (int x = image.width - 1; x >= 0; --x) pixels.push_back(image.at(x, y));
    return pixels;
}

// leftInFile: whether the load should leave this file in the file at all.
void expectSameLeftInFile(const Bytes& bytes, int width, int height, bool leftInFile)
{
    // Declared before the images so that it is destroyed after them: the lazy ones may still read
    // from the file for as long as they are in use.
    const FileOnDisk file(bytes);
    // Two images are left in the file because reading one changes it: the first is read pixel by
    // pixel from the end, the second starts with rectangle copies. Both are compared with the one
    // read whole.
    ImagePtr whole;
    ImagePtr lazy;
    ImagePtr lazyCopied;
    {
        // This screen is open just for the loads. It has to close at the end of the block, since
        // screensAfterCopies opens screens of its own.
        graphics::MemoryScreen memory;
        whole = loadImage(file.path, width, height, false);
        lazy = loadImage(file.path, width, height, true);
        lazyCopied = loadImage(file.path, width, height, true);
    }
    ASSERT_TRUE(whole && lazy && lazyCopied);
    EXPECT_EQ(whole->lazy, nullptr);
    // Without this check the test would pass for the wrong reason if the load had read the file
    // whole.
    EXPECT_EQ(lazy->lazy != nullptr, leftInFile);
    EXPECT_EQ(pixelsBackwards(*lazy), pixelsBackwards(*whole));
    EXPECT_EQ(screensAfterCopies(*lazyCopied), screensAfterCopies(*whole));
    // Reads the copied image once more, so the pixels that the copies did not ask for are also
    // fetched, now from an image that is partly read.
    EXPECT_EQ(pixelsBackwards(*lazyCopied), pixelsBackwards(*whole));
}

// In these tables compression 1 is the 8-bit run-length form and 2 the 4-bit one; 0 and 3 store
// rows of fixed length and can be left in the file.
bool runLength(const BmpForm& form) { return form.compression == 1 || form.compression == 2; }

TEST_P(AcceptedForm, ReadsTheSameLeftInTheFile)
{
    const FormCase& row = GetParam();
    // 70 columns run past column 64, and 130 run past both 64 and 128; the 9 columns of the first
    // size reach neither.
    for (const auto& [width, height] : {std::pair{9, 5}, {70, 2}, {130, 3}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const Picture picture = makePicture(width, height, row.colours);
        expectSameLeftInFile(encodeBmp(width, height, picture.pixels, row.form), width, height, !runLength(row.form));
    }
}

TEST_P(Truncation, ReadsTheSameLeftInTheFile)
{
    const TruncationCase& row = GetParam();
    const Picture picture = makePicture(9, 5, row.form.bitsPerPixel == 1 ? 2 : 6);
    Bytes file = encodeBmp(9, 5, picture.pixels, row.form);
    const long dataOffset = file[10] | file[11] << 8;
    file.resize(static_cast<std::size_t>(dataOffset + row.cutAfterData));
    // A file with no complete row is expected to be handled at load time, with nothing left to
    // read later; one kept row is enough to leave it in the file.
    expectSameLeftInFile(file, 9, 5, row.storedRowsKept > 0);
}

TEST_P(CommonArea, ReadsTheSameLeftInTheFile)
{
    const AreaCase& row = GetParam();
    // This skips the one row with an empty target, for which no image can be made.
    if (row.targetWidth == 0) GTEST_SKIP() << "no image is that small";
    const Picture picture = makePicture(9, 5, row.form.bitsPerPixel == 1 ? 2 : 6);
    expectSameLeftInFile(encodeBmp(9, 5, picture.pixels, row.form), row.targetWidth, row.targetHeight,
                         !runLength(row.form));
}

TEST_P(Coded, ReadsTheSameLeftInTheFile)
{
    const CodedCase& row = GetParam();
    // The table mixes both kinds: rows given as palette indices stay in the file, and rows given
    // as codes are read whole, including those whose data ends early.
    expectSameLeftInFile(encodeBmp(row.width, row.height, row.indices, row.form), row.width, row.height,
                         !runLength(row.form));
}

// A second load into the same image writes over the first as it would had
// both been read whole, whichever way each is read; a refused file leaves it.
struct SecondLoadCase {
    std::string name;
    BmpForm first, second;
    // The first picture is 130 x 5, so a second of 70 x 2 leaves columns 70 to 129 and rows 2 to 4
    // to the first, and one of 200 x 9 covers it all.
    int secondWidth, secondHeight;
    // Set where the second file must change nothing, not even whether the image is still left in
    // the first file.
    bool secondRefused = false;
};

const std::vector<SecondLoadCase> secondLoads = {
    {"narrower_and_shorter", {}, {.bitsPerPixel = 8}, 70, 2},
    {"wider_and_taller", {.bitsPerPixel = 32}, {.topDown = true}, 200, 9},
    {"rle_over_rows", {}, {.bitsPerPixel = 8, .compression = 1}, 100, 3},
    {"rows_over_rle", {.bitsPerPixel = 4, .compression = 2}, {.bitsPerPixel = 1}, 90, 4},
    {"refused", {}, {.signature = {'B', 'A'}}, 130, 5, true},
};

class SecondLoad : public testing::TestWithParam<SecondLoadCase> {};

TEST_P(SecondLoad, WritesOverTheFirstAsReadWhole)
{
    const SecondLoadCase& row = GetParam();
    const Picture first = makePicture(130, 5, 6);
    Picture second = makePicture(row.secondWidth, row.secondHeight, row.second.bitsPerPixel == 1 ? 2 : 6);
    // makePicture gives the same colours at the same place when the counts agree, so an overwrite
    // that did not happen could go unseen. Reversing the second picture makes the two differ.
    std::reverse(second.pixels.begin(), second.pixels.end());
    const FileOnDisk firstFile(encodeBmp(130, 5, first.pixels, row.first));
    const FileOnDisk secondFile(encodeBmp(second.width, second.height, second.pixels, row.second));
    // Filled by the first turn of the loops, in which both files are read whole. The other three
    // combinations have to give the same pixels.
    std::vector<Pixel> expected;
    for (const bool firstLazy : {false, true}) {
        for (const bool secondLazy : {false, true}) {
            SCOPED_TRACE(testing::Message() << "first " << (firstLazy ? "left in its file" : "read whole")
                                            << ", second " << (secondLazy ? "left in its file" : "read whole"));
            graphics::MemoryScreen memory;
            ImagePtr image = loadImage(firstFile.path, 130, 5, firstLazy);
            ASSERT_TRUE(image);
            // Some of the first file is read before the second load, some not.
            image->at(0, 4);
            // Set by hand and not through loadImage, which would make a new image; this load has
            // to go into the one already there.
            const std::uint64_t before = graphics::readLazilyAbove(secondLazy ? 0 : ~std::uint64_t{0});
            graphics::loadBmp(secondFile.path, image.get());
            graphics::readLazilyAbove(before);
            const bool secondLeftInFile = secondLazy && !row.secondRefused && !runLength(row.second);
            // The image stays lazy if the second file was left where it is, or if that file was
            // refused and the first one was lazy. A second file read whole ends the laziness of
            // the first, so what is still wanted of the first must have been fetched by then.
            EXPECT_EQ(image->lazy != nullptr, secondLeftInFile || (firstLazy && row.secondRefused));
            const std::vector<Pixel> pixels = pixelsBackwards(*image);
            if (expected.empty()) expected = pixels;
            EXPECT_EQ(pixels, expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loads, SecondLoad, testing::ValuesIn(secondLoads),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// How much of a file a loader needs to read.

// A one-pixel file whose header claims another size.
Bytes fileClaiming(std::int64_t width, std::int64_t height, int bitsPerPixel = 24)
{
    // Only the header claims the other size; the pixel data is that of one pixel. A test can thus
    // describe a picture of billions of bytes in a file of a few dozen.
    return encodeBmp(1, 1, std::vector<Pixel>{0},
                     {.bitsPerPixel = bitsPerPixel, .widthField = width, .heightField = height});
}

struct NeededCase {
    std::string name;
    // A function, so a file is built when its test runs and not along with the table; one of them
    // is over a mebibyte long.
    std::function<Bytes()> file;
    // Rows are padded to 4 bytes: 33 pixels at 1 bit take 5 bytes and count as 8. For run-length
    // data of unknown size the bound is two bytes a pixel, two for each line's end and two for the
    // picture's: 4 x 2 gives 2 * 10 + 2 = 22, which also caps a stated size of 1000. The largest
    // claim is 2^64 - 2^33 + 54, which still fits in 64 bits.
    std::uint64_t expected;
};

const std::vector<NeededCase> neededCases = {
    {"tiny_picture_in_a_huge_file",
     [] {
         Bytes file = encodeBmp(2, 2, std::vector<Pixel>(4, 0xFF00FF), {});
         file.resize(file.size() + (1 << 20), 0);
         return file;
     },
     54 + 2 * 8},
    {"header_of_a_large_picture", [] { return fileClaiming(100, 100); }, 54 + 100 * 300},
    {"topdown_counts_the_same", [] { return fileClaiming(100, -100); }, 54 + 100 * 300},
    {"one_bit_rows_padded", [] { return fileClaiming(33, 3, 1); }, 54 + 4 + 3 * 8},
    {"largest_claim", [] { return fileClaiming(0x7FFFFFFF, -0x7FFFFFFF - 1, 32); },
     std::uint64_t{0x7FFFFFFF} * 4 * 0x80000000u + 54},
    {"rle_image_size_believed",
     [] {
         return encodeBmp(4, 2, std::vector<Pixel>(8, 0xFF00FF),
                          {.bitsPerPixel = 8, .compression = 1, .imageSizeField = 10});
     },
     14 + 40 + 4 + 10},
    {"rle_image_size_0_worst_case",
     [] {
         return encodeBmp(4, 2, std::vector<Pixel>(8, 0xFF00FF),
                          {.bitsPerPixel = 8, .compression = 1, .imageSizeField = 0});
     },
     14 + 40 + 4 + 2 * (2 * 4 + 2) + 2},
    {"rle_image_size_beyond_worst_case",
     [] {
         return encodeBmp(4, 2, std::vector<Pixel>(8, 0xFF00FF),
                          {.bitsPerPixel = 4, .compression = 2, .imageSizeField = 1000});
     },
     14 + 40 + 4 + 2 * (2 * 4 + 2) + 2},
    {"file_all_zero", [] { return Bytes(4096, 0); }, 0},
};

class BytesNeeded : public testing::TestWithParam<NeededCase> {};

TEST_P(BytesNeeded, CountsWhatThePictureImplies)
{
    const Bytes file = GetParam().file();
    // The file of zeros expects 0 because its head is refused, not because it needs no bytes.
    EXPECT_EQ(bytesNeeded(file), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, BytesNeeded, testing::ValuesIn(neededCases),
                         [](const auto& info) { return info.param.name; });

// A picture claiming a size no file holds decodes what is there and reads
// nothing past it.
TEST(HugeClaim, DecodesThePresentRowsOnly)
{
    Bytes file = fileClaiming(0x7FFFFFFF, -0x7FFFFFFF - 1, 32);
    // Cutting to 54 bytes drops the one real pixel and keeps the headers. The 16 bytes added next
    // are four pixels of 0xABABABAB.
    file.resize(54);
    file.resize(54 + 16, 0xAB);
    Target target(3, 2);
    EXPECT_EQ(decodeBmp(file, target.view()), BmpResult::truncated);
    // The claimed row is over two billion pixels long and far from complete, but the target wants
    // only three, and their 12 bytes are within the 16 present. The second row would start past
    // the end of the file, so it keeps the sentinel.
    EXPECT_EQ(target.at(0, 0), 0xABABABABu);
    EXPECT_EQ(target.at(2, 0), 0xABABABABu);
    EXPECT_EQ(target.at(0, 1), sentinel);
}

// ---------------------------------------------------------------------------
// Files written by ImageMagick from a picture the writer stored as 24 bits.

bool haveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// Files a test writes for ImageMagick and reads back, removed when it ends.
struct RemovedWhenDone {
    std::vector<std::filesystem::path> paths;
    // Runs on any way out of the test, a failed ASSERT included. A path that was never written is
    // passed over, as errors are ignored.
    ~RemovedWhenDone()
    {
        std::error_code ignored;
        for (const std::filesystem::path& path : paths) std::filesystem::remove(path, ignored);
    }
};

Bytes readAll(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
    // cannot be opened gives an empty result, which callers meet as a failed check further on.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Channels 0 or 255 only, so every form ImageMagick picks holds them exactly.
Picture pureColourPicture(int width, int height, bool blackAndWhite)
{
    const std::vector<Pixel> colours = blackAndWhite ? std::vector<Pixel>{0x000000, 0xFFFFFF}
                                                     : std::vector<Pixel>{0xFF00FF, 0x000000, 0xFFFFFF, 0xFF0000,
                                                                          0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
    Picture picture{width, height, {}};
    // Dividing x by 3 gives short runs, and the terms with y shift them from row to row. At x = 7,
    // y = 2 the index is 2 + 10 + 14 % 4 = 14, and 14 % 8 = 6 picks 0xFFFF00. The top byte of
    // these colours is 0, so comparisons have to leave it out.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels.push_back(colours[((x / 3) + y * 5 + (x * y) % 4) % colours.size()]);
    return picture;
}

struct ConvertCase {
    std::string name;
    // Goes into the command unquoted, so the shell splits it into words. It must end in a format
    // prefix such as BMP3:, which then joins the quoted file name to form one argument.
    std::string options;  // between the input and the output file
    bool blackAndWhite = false;
};

const std::vector<ConvertCase> convertCases = {
    {"bmp2", "BMP2:"},
    {"bmp3", "BMP3:"},
    {"bmp", "BMP:"},
    {"bmp3_palette", "-type palette BMP3:"},
    {"bmp_palette", "-type palette BMP:"},
    {"bmp2_palette", "-type palette BMP2:"},
    {"bmp3_rle8", "-type palette -compress RLE BMP3:"},
    {"bmp3_bilevel", "-type bilevel BMP3:", true},
    {"bmp_rgb565", "-define bmp:subtype=RGB565 BMP:"},
    {"bmp_argb32", "-alpha on -define bmp:subtype=ARGB8888 BMP:"},
    {"bmp_truecolor_alpha", "-alpha set -type TrueColorAlpha BMP:"},
};

class ImageMagickFile : public testing::TestWithParam<ConvertCase> {};

TEST_P(ImageMagickFile, DecodesToTheSourcePixels)
{
    if (!haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const ConvertCase& row = GetParam();
    const Picture picture = pureColourPicture(21, 11, row.blackAndWhite);
    const std::filesystem::path folder = testing::TempDir();
    const std::filesystem::path source = folder / ("bmp_source_" + row.name + ".bmp");
    const std::filesystem::path converted = folder / ("bmp_converted_" + row.name + ".bmp");
    // Made before either file is written, so an early return at any check below still removes
    // them.
    const RemovedWhenDone written{{source, converted}};
    ASSERT_TRUE(bmpwriter::writeFile(source.string(), encodeBmp(picture.width, picture.height, picture.pixels, {})));
    // The options end in the output format, which prefixes the file name.
    const std::string command = "convert '" + source.string() + "' " + row.options + "'" + converted.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes file = readAll(converted);
    Target target(picture.width, picture.height);
    ASSERT_EQ(decodeBmp(file, target.view()), BmpResult::decoded) << command;
    // Byte 14 is the low byte of the header size and byte 28 that of the bit depth. After a
    // 12-byte header the depth is stored elsewhere and byte 28 belongs to what follows, hence the
    // second condition.
    const bool thirtyTwoBits = file[28] == 32 && file[14] != 12;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const Pixel got = target.at(x, y);
            ASSERT_EQ(got & 0xFFFFFF, picture.at(x, y)) << command << " at " << x << "," << y;
            // At 32 bits the top byte is what ImageMagick stored and is not checked. In the other
            // forms the decoder has to make the pixel opaque.
            if (!thirtyTwoBits) {
                ASSERT_EQ(got >> 24, 0xFFu) << command;
            }
        }
    EXPECT_EQ(bytesNeeded(file), file.size()) << command;
}

INSTANTIATE_TEST_SUITE_P(Conversions, ImageMagickFile, testing::ValuesIn(convertCases),
                         [](const auto& info) { return info.param.name; });

// The writer's files read back the same in ImageMagick, so writer and
// decoder cannot share one mistake unseen.
class WriterReadByImageMagick : public testing::TestWithParam<FormCase> {};

TEST_P(WriterReadByImageMagick, AgreesOnEveryPixel)
{
    if (!haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const FormCase& row = GetParam();
    const Picture picture = makePicture(9, 5, row.colours);
    const std::filesystem::path folder = testing::TempDir();
    const std::filesystem::path file = folder / ("bmp_writer_" + row.name + ".bmp");
    const std::filesystem::path raw = folder / ("bmp_writer_" + row.name + ".rgb");
    const RemovedWhenDone written{{file, raw}};
    ASSERT_TRUE(bmpwriter::writeFile(file.string(), encodeBmp(9, 5, picture.pixels, row.form)));
    // Asks for raw output of three bytes a pixel, red first and the top row first, with no header;
    // alpha is switched off so that it can neither add a channel nor change the colours.
    const std::string command = "convert '" + file.string() + "' -alpha off -depth 8 'RGB:" + raw.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes rgb = readAll(raw);
    // Must hold before the loop indexes into rgb: 9 * 5 * 3 = 135 bytes.
    ASSERT_EQ(rgb.size(), 9u * 5u * 3u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            // The pixel at x = 3, y = 2 starts at byte (2 * 9 + 3) * 3 = 63.
            const std::size_t at = (static_cast<std::size_t>(y) * 9 + x) * 3;
            const Pixel read = static_cast<Pixel>(rgb[at]) << 16 | static_cast<Pixel>(rgb[at + 1]) << 8 | rgb[at + 2];
            // The comparison is with the row's own formula and not with decodeBmp, so the decoder
            // has no part in this test. Alpha is masked off because the raw file holds none.
            ASSERT_EQ(read, row.expected(picture.at(x, y)) & 0xFFFFFF) << "at " << x << "," << y;
        }
}

std::vector<FormCase> formsImageMagickReads()
{
    // ImageMagick 6 widens 4-bit and 1-bit channels by shifting and rounds
    // 10- and 16-bit ones, where gridview repeats bits and cuts; and it
    // refuses a palette shorter than its colour count says.
    const std::vector<std::string> readOtherwise = {"_4444", "_1bit", "_10_10_10_2", "_16_3_7_6",
                                                    "colours_used_0_short_palette"};
    std::vector<FormCase> picked;
    for (const FormCase& row : acceptedForms()) {
        // Matches the end of the name, so one entry such as _4444 leaves out that mask set for
        // both depths and all header sizes.
        if (std::none_of(readOtherwise.begin(), readOtherwise.end(),
                         [&](const std::string& ending) { return row.name.ends_with(ending); }))
            picked.push_back(row);
    }
    return picked;
}

INSTANTIATE_TEST_SUITE_P(Forms, WriterReadByImageMagick, testing::ValuesIn(formsImageMagickReads()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
