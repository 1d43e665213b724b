// Runs the real gridview-sheet on the real DejaVu Sans Mono and reads back
// the files it writes with a reader of its own, so a fault in the BMP writer
// or the viewer's decoder cannot hide one here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "run_sheet_maker.h"

namespace {

namespace fs = std::filesystem;

// Pixels read back from a file are 0xRRGGBB, so these constants carry no top byte.
constexpr std::uint32_t magenta = 0xFF00FF;
constexpr std::uint32_t white = 0xFFFFFF;

// A file that cannot be opened reads as no bytes, which readBmp then reports as "not a BMP".
std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

using sheettest::RunResult;
using sheettest::runSheetMaker;

// What the reader found in a BMP, header fields included so tests can check
// the form as well as the picture.
struct ReadBmp {
    std::string problem;  // empty when the file is a well-formed uncompressed BMP
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    // Counts the entries the file stores and stays 0 at 24 and 32 bits.
    std::uint32_t paletteSize = 0;
    std::vector<std::uint32_t> pixels;      // 0xRRGGBB, rows top to bottom
    std::vector<std::uint8_t> fourthBytes;  // 32 bits only
};

// Goes from the highest byte down, so the bytes 00 01 00 00 give 256. The range is not checked
// here: at + size must not pass the end of bytes, and size must be at most 4.
std::uint32_t littleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | bytes[at + i];
    }
    return value;
}

// Reads exactly the forms the sheet maker writes: a 40-byte header, no
// compression, bottom-up rows, 1, 8, 24 or 32 bits.
ReadBmp readBmp(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = readBytes(path);
    ReadBmp bmp;
    // 54 bytes are the 14-byte file header and the 40-byte information header; the fixed offsets
    // below rely on them being there.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
        bmp.problem = "not a BMP";
        return bmp;
    }
    const std::uint32_t fileSize = littleEndian(bytes, 2, 4);
    const std::uint32_t dataOffset = littleEndian(bytes, 10, 4);
    const std::uint32_t headerSize = littleEndian(bytes, 14, 4);
    // The sizes are signed in the format. A top-down file has a negative height, which the cast
    // keeps, so the check below turns it away.
    bmp.width = static_cast<std::int32_t>(littleEndian(bytes, 18, 4));
    bmp.height = static_cast<std::int32_t>(littleEndian(bytes, 22, 4));
    const std::uint32_t planes = littleEndian(bytes, 26, 2);
    bmp.bitsPerPixel = static_cast<int>(littleEndian(bytes, 28, 2));
    const std::uint32_t compression = littleEndian(bytes, 30, 4);
    const std::uint32_t colorsUsed = littleEndian(bytes, 46, 4);
    if (fileSize != bytes.size() || headerSize != 40 || planes != 1 || compression != 0 || bmp.width <= 0 ||
        bmp.height <= 0) {
        bmp.problem = "header fields wrong";
        return bmp;
    }
    const int bits = bmp.bitsPerPixel;
    if (bits != 1 && bits != 8 && bits != 24 && bits != 32) {
        bmp.problem = "unexpected depth " + std::to_string(bits);
        return bmp;
    }
    std::vector<std::uint32_t> palette;
    if (bits <= 8) {
        // In the format, a colour count of 0 stands for the full 2^bits entries.
        bmp.paletteSize = colorsUsed != 0 ? colorsUsed : 1u << bits;
        for (std::uint32_t i = 0; i < bmp.paletteSize; ++i) {
            // An entry is four bytes: blue, green, red and one unused. Reading the first three as
            // little-endian gives 0xRRGGBB directly.
            palette.push_back(littleEndian(bytes, 54 + 4 * i, 3));
        }
    }
    if (dataOffset != 54 + 4 * bmp.paletteSize) {
        bmp.problem = "pixel data not right after the palette";
        return bmp;
    }
    // Rows are padded to whole groups of 32 bits. A 16-pixel row at 1 bit gives (16 + 31) / 32 * 4
    // = 4 bytes, two of them padding.
    const std::size_t stride = (static_cast<std::size_t>(bmp.width) * bits + 31) / 32 * 4;
    // An exact match is asked for, so neither missing rows nor stray bytes at the end get through;
    // it also keeps the reads in the loop below inside the file.
    if (dataOffset + stride * bmp.height != bytes.size()) {
        bmp.problem = "pixel data size wrong";
        return bmp;
    }
    bmp.pixels.resize(static_cast<std::size_t>(bmp.width) * bmp.height);
    for (int y = 0; y < bmp.height; ++y) {
        // The file stores the bottom row first, so y = 0, the top of the picture, is the last row
        // stored.
        const std::size_t row = dataOffset + stride * (bmp.height - 1 - y);
        for (int x = 0; x < bmp.width; ++x) {
            std::uint32_t& pixel = bmp.pixels[static_cast<std::size_t>(y) * bmp.width + x];
            if (bits <= 8) {
                // At 1 bit the leftmost pixel is the highest bit of its byte: x = 10 is in the
                // row's second byte, shifted down by 7 - 2 = 5.
                const std::uint32_t index = bits == 8 ? bytes[row + x] : (bytes[row + x / 8] >> (7 - x % 8)) & 1u;
                if (index >= palette.size()) {
                    bmp.problem = "index beyond the palette";
                    return bmp;
                }
                pixel = palette[index];
            } else {
                pixel = littleEndian(bytes, row + x * (bits / 8), 3);
                if (bits == 32) {
                    // Kept apart from the colour, so that pixels compare equal between the 24-bit
                    // and 32-bit forms.
                    bmp.fourthBytes.push_back(bytes[row + x * 4 + 3]);
                }
            }
        }
    }
    return bmp;
}

// Looks at one character's cell through cell coordinates. It keeps a reference, so the ReadBmp
// must outlive it, and the cell size must be the one the sheet was made with or the index can
// leave the pixels.
struct CellView {
    const ReadBmp& bmp;
    int cellWidth;
    int cellHeight;
    int code;
    std::uint32_t at(int x, int y) const
    {
        // The sheet starts at code 32 with 16 cells a row. 'g' (103) has index 71, so column 7 and
        // row 4; with 16 x 16 cells that is left 112 and top 64.
        const int index = code - 32;
        const int left = index % 16 * cellWidth;
        const int top = index / 16 * cellHeight;
        return bmp.pixels[static_cast<std::size_t>(top + y) * bmp.width + left + x];
    }
};

// The four edges mean something only when any is true; with no ink they stay 0.
struct InkBox {
    bool any = false;
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
};

InkBox inkBox(const CellView& cell)
{
    InkBox box;
    for (int y = 0; y < cell.cellHeight; ++y) {
        for (int x = 0; x < cell.cellWidth; ++x) {
            if (cell.at(x, y) == magenta) {
                continue;
            }
            // The first inked pixel sets all four edges. Without this, left and top would stay at
            // their initial 0, since no coordinate is smaller.
            if (!box.any) {
                box = {true, x, y, x, y};
            }
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

// The whole text a successful run prints, line end included: 16 x 16 cells give "cell 16x16, sheet
// 256x96". Tests compare it with the full output, so an extra line fails them.
std::string cellSummary(int cellWidth, int cellHeight)
{
    return "cell " + std::to_string(cellWidth) + "x" + std::to_string(cellHeight) + ", sheet " +
           std::to_string(16 * cellWidth) + "x" + std::to_string(6 * cellHeight) + std::string(sheettest::lineEnd);
}

// Gives each test an empty folder and the means to run the program and read its sheet back. The
// parameterized suites below add their rows by also deriving from WithParamInterface.
class SheetMakerRun : public testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp before scratch is set, which is why TearDown tests for an
        // empty path.
        if (!fs::exists(font)) {
            GTEST_SKIP() << font << " is absent (Debian package fonts-dejavu-core)";
        }
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        // Names of parameterized suites and tests contain slashes, which would turn into nested
        // folders and leave some behind after the clean-up.
        std::replace(name.begin(), name.end(), '/', '_');
        scratch = fs::temp_directory_path() / ("gridview-sheet-test-" + std::to_string(getpid())) / name;
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    // The run's folder goes with its last test.
    void TearDown() override
    {
        if (!scratch.empty()) {
            fs::remove_all(scratch);
            // Removing the shared parent fails while another test's folder is still in it. The
            // error code takes that failure, which would otherwise be thrown.
            std::error_code notEmpty;
            fs::remove(scratch.parent_path(), notEmpty);
        }
    }

    // Renders into scratch/name.bmp and reads it back; fails the test on a bad run.
    ReadBmp makeSheet(const std::string& name, std::vector<std::string> options, int pixelSize)
    {
        const fs::path output = scratch / (name + ".bmp");
        // Options go in front, followed by font, pixel size and output in the order the program
        // reads them.
        options.insert(options.end(), {font, std::to_string(pixelSize), output.string()});
        const RunResult run = runSheetMaker(options);
        // An ASSERT cannot be used in a function that returns a value, so a failed run goes on to
        // readBmp. Callers that use the pixels stop on the problem text instead.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Holds the latest run only; a test must look at its messages before it calls makeSheet
        // again.
        lastRun = run;
        return readBmp(output);
    }

    const std::string font = SHEET_TEST_FONT;
    fs::path scratch;
    RunResult lastRun;
};

struct GeometryCase {
    const char* name;
    std::vector<std::string> options;
    int pixelSize;
    int cellWidth;
    int cellHeight;
};

void PrintTo(const GeometryCase& row, std::ostream* os) { *os << row.name; }

// The metric rows follow from DejaVu Sans Mono's design units (2048 an em):
// advance 1233, ascender 1901, descender 483, rounded out at each size.
class SheetGeometry : public SheetMakerRun, public testing::WithParamInterface<GeometryCase> {};

// A cell size given by --cell must be used as it is, even when glyphs do not fit; without it the
// size comes from the font's metrics.
TEST_P(SheetGeometry, SheetIsSixteenBySixCellsAndSaysSo)
{
    const GeometryCase& row = GetParam();
    const ReadBmp bmp = makeSheet("sheet", row.options, row.pixelSize);
    ASSERT_EQ(bmp.problem, "");
    EXPECT_EQ(lastRun.out, cellSummary(row.cellWidth, row.cellHeight));
    EXPECT_EQ(bmp.width, 16 * row.cellWidth);
    EXPECT_EQ(bmp.height, 6 * row.cellHeight);
}

// For metrics16 the advance is 1233 * 16 / 2048 = 9.6, rounded up to 10. Ascender and descender
// are 14.9 and 3.8, rounded up separately to 15 and 4, which makes the height 19.
INSTANTIATE_TEST_SUITE_P(DejaVuSansMono, SheetGeometry,
                         testing::Values(GeometryCase{"example16", {"--cell", "16x16"}, 15, 16, 16},
                                         GeometryCase{"example10", {"--cell", "10x10"}, 10, 10, 10},
                                         GeometryCase{"metrics16", {}, 16, 10, 19},
                                         GeometryCase{"metrics32", {}, 32, 20, 38},
                                         GeometryCase{"wideFlatCell", {"--cell", "24x12"}, 8, 24, 12},
                                         GeometryCase{"oneByOne", {"--cell", "1x1"}, 12, 1, 1}),
                         [](const testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

struct FormCase {
    const char* name;
    std::vector<std::string> options;
    int bitsPerPixel;
    std::uint32_t paletteSize;  // 0 for direct colour
    bool mono;                  // expected in the picture, asked for or forced
};

void PrintTo(const FormCase& row, std::ostream* os) { *os << row.name; }

class SheetForms : public SheetMakerRun, public testing::WithParamInterface<FormCase> {};

// Makes the same glyphs in each depth, checks the form and the colours, and compares the picture
// with a 24-bit sheet made in the same test.
TEST_P(SheetForms, EveryFormHoldsAKeyedSheetOfGreyInk)
{
    const FormCase& row = GetParam();
    const ReadBmp bmp = makeSheet("sheet", row.options, 15);
    ASSERT_EQ(bmp.problem, "");
    EXPECT_EQ(bmp.bitsPerPixel, row.bitsPerPixel);
    EXPECT_EQ(bmp.paletteSize, row.paletteSize);
    // The cell views below assume 16 x 16 cells. A sheet of another size would send their indexes
    // to the wrong pixels or past the end, so the test stops here.
    ASSERT_EQ(bmp.width, 256);
    ASSERT_EQ(bmp.height, 96);

    // Space and code 127 have cells in the sheet but must stay wholly transparent.
    for (const int blank : {int{' '}, 127}) {
        EXPECT_FALSE(inkBox(CellView{bmp, 16, 16, blank}).any) << "code " << blank;
    }
    for (const char inked : std::string("A#g0~|_")) {
        EXPECT_TRUE(inkBox(CellView{bmp, 16, 16, inked}).any) << "'" << inked << "'";
    }

    // White ink toward black: grey, never tinted toward the magenta key.
    std::set<std::uint32_t> colours;
    for (const std::uint32_t pixel : bmp.pixels) {
        colours.insert(pixel);
        const std::uint32_t red = pixel >> 16, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
        if (pixel != magenta) {
            ASSERT_TRUE(red == green && green == blue) << std::hex << pixel;
        }
    }
    EXPECT_TRUE(colours.contains(magenta));
    EXPECT_TRUE(colours.contains(white));
    if (row.mono) {
        EXPECT_EQ(colours, (std::set<std::uint32_t>{magenta, white}));
    } else {
        // The palette size alone would not show this: an 8-bit file could store 256 entries and
        // still use two of them.
        EXPECT_GT(colours.size(), 32u) << "anti-aliasing should give many grey levels";
    }
    if (row.bitsPerPixel == 32) {
        // Direct colour at 32 bits must be written fully opaque, the key pixels included.
        EXPECT_TRUE(std::all_of(bmp.fourthBytes.begin(), bmp.fourthBytes.end(), [](auto b) { return b == 0xFF; }));
    }

    // Same rendering, 24-bit: the form must not change a single pixel.
    std::vector<std::string> reference = {"--bpp", "24"};
    // The reference follows the expected picture, not the options: --bpp 1 without --mono still
    // draws in two colours, so its 24-bit partner needs --mono.
    if (row.mono) {
        reference.push_back("--mono");
    }
    reference.insert(reference.end(), {"--cell", "16x16"});
    EXPECT_EQ(bmp.pixels, makeSheet("reference", reference, 15).pixels);
}

INSTANTIATE_TEST_SUITE_P(
    DejaVuSansMono, SheetForms,
    testing::Values(FormCase{"bpp24Default", {"--cell", "16x16"}, 24, 0, false},
                    FormCase{"bpp24Mono", {"--cell", "16x16", "--mono"}, 24, 0, true},
                    FormCase{"bpp32", {"--bpp", "32", "--cell", "16x16"}, 32, 0, false},
                    FormCase{"bpp32Mono", {"--bpp", "32", "--mono", "--cell", "16x16"}, 32, 0, true},
                    FormCase{"bpp8", {"--bpp", "8", "--cell", "16x16"}, 8, 256, false},
                    FormCase{"bpp8Mono", {"--bpp", "8", "--mono", "--cell", "16x16"}, 8, 2, true},
                    FormCase{"bpp1ForcesMono", {"--bpp", "1", "--cell", "16x16"}, 1, 2, true},
                    FormCase{"bpp1Mono", {"--bpp", "1", "--mono", "--cell", "16x16"}, 1, 2, true}),
    [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// The allowed colours are computed here rather than taken from the program's own blending code, so
// a mistake there cannot agree with itself.
TEST_F(SheetMakerRun, ColouredInkOnlyDarkensTowardBlack)
{
    constexpr std::uint32_t foreground = 0x3366CC;
    std::set<std::uint32_t> blends;
    for (std::uint32_t coverage = 1; coverage <= 255; ++coverage) {
        std::uint32_t blend = 0;
        for (const int shift : {16, 8, 0}) {
            // Adding 127 before dividing rounds to the nearest value. For red 33 at coverage 128,
            // (51 * 128 + 127) / 255 = 26, or 1A; with the other two channels the blend is 1A3366.
            blend |= (((foreground >> shift & 0xFF) * coverage + 127) / 255) << shift;
        }
        blends.insert(blend);
    }
    const ReadBmp bmp = makeSheet("colour", {"--color", "3366CC", "--cell", "16x16"}, 15);
    ASSERT_EQ(bmp.problem, "");
    bool fullInkSeen = false;
    for (const std::uint32_t pixel : bmp.pixels) {
        if (pixel != magenta) {
            ASSERT_TRUE(blends.contains(pixel)) << std::hex << pixel << " is no blend of 3366CC toward black";
        }
        // A sheet of dim blends alone would pass the check above, so undimmed ink must turn up at
        // least once.
        fullInkSeen = fullInkSeen || pixel == foreground;
    }
    EXPECT_TRUE(fullInkSeen);
}

TEST_F(SheetMakerRun, GlyphsShareOneBaselineAndSitCentred)
{
    const ReadBmp bmp = makeSheet("baseline", {"--cell", "16x16"}, 15);
    ASSERT_EQ(bmp.problem, "");
    auto box = [&](char code) { return inkBox(CellView{bmp, 16, 16, code}); };
    // 'H' stands flat on the baseline, so its lowest inked row serves as the measure for the
    // others.
    const int baselineRow = box('H').bottom;
    for (const char code : std::string("AHx0moz")) {
        EXPECT_EQ(box(code).bottom, baselineRow) << "'" << code << "'";
    }
    for (const char code : std::string("gpqy")) {
        EXPECT_GT(box(code).bottom, baselineRow) << "'" << code << "' descends";
    }
    // Rows count downward, so a larger top means that the small letter is the lower one.
    EXPECT_GT(box('x').top, box('H').top);
    // A mono font's advance box centred in a wider cell leaves even margins.
    for (const char code : std::string("HOM")) {
        const InkBox glyph = box(code);
        // Compares the free columns on both sides, 15 being the last column of the cell. Ink from
        // 3 to 12 leaves 3 and 3; a difference of one is allowed, since an odd remainder cannot be
        // split evenly.
        EXPECT_LE(std::abs(glyph.left - (15 - glyph.right)), 1) << "'" << code << "'";
    }
}

// One cell size and pixel size, and whether the program must report clipping for it.
struct FitCase {
    const char* cell;
    int pixelSize;
    bool clipped;
};

// A BDF font of one glyph, 'A', 4 x 2 pixels of bitsPerPixel each (the
// fourth field of SIZE), its rows in hexadecimal as BDF writes them.
std::string greyBitmapFont(int bitsPerPixel, const std::string& firstRow, const std::string& secondRow)
{
    // Encoding 65 is 'A', and the glyph's box repeats the font's 4 x 2. The caller must pass rows
    // that match the depth: four pixels take one byte at 1 or 2 bits, two bytes at 4 and four
    // bytes at 8.
    return "STARTFONT 2.2\nFONT -gridview-test-medium-r-normal--8-80-75-75-c-50-iso10646-1\nSIZE 8 75 75 " +
           std::to_string(bitsPerPixel) +
           "\nFONTBOUNDINGBOX 4 2 0 0\nSTARTPROPERTIES 3\nPIXEL_SIZE 8\nFONT_ASCENT 7\nFONT_DESCENT 1\n"
           "ENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 5 0\nBBX 4 2 0 0\nBITMAP\n" +
           firstRow + "\n" + secondRow + "\nENDCHAR\nENDFONT\n";
}

// The hexadecimal rows read as pixels from the left. "1B" at 2 bits is 00 01 10 11, the levels 0
// to 3, and "E4" is the same backwards. Level 0 is transparent, so each row leaves three inked
// pixels and the list has six; with --mono just the upper two levels of each row remain, four in
// all.
struct BitmapFontCase {
    const char* name;
    int bitsPerPixel;  // FreeType reads 1 as mono, 2 as gray2, 4 as gray4, 8 as gray
    const char* firstRow;
    const char* secondRow;
    std::vector<std::string> options;
    std::vector<std::uint32_t> ink;  // the cell's inked pixels, in reading order
};

void PrintTo(const BitmapFontCase& row, std::ostream* os) { *os << row.name; }

// Every depth holds the levels 0, 1/3, 2/3 and full, left to right, then
// right to left; ink at 1/3 is 555555 in white.
const BitmapFontCase bitmapFontCases[] = {
    {"mono", 1, "90", "60", {}, {white, white, white, white}},
    {"gray2", 2, "1B", "E4", {}, {0x555555, 0xAAAAAA, white, white, 0xAAAAAA, 0x555555}},
    {"gray4", 4, "05AF", "FA50", {}, {0x555555, 0xAAAAAA, white, white, 0xAAAAAA, 0x555555}},
    {"gray8", 8, "0055AAFF", "FFAA5500", {}, {0x555555, 0xAAAAAA, white, white, 0xAAAAAA, 0x555555}},
    // Without anti-aliasing a grey strike is ink from half its levels up.
    {"gray2_mono", 2, "1B", "E4", {"--mono"}, {white, white, white, white}},
    {"gray4_one_bit", 4, "05AF", "FA50", {"--bpp", "1"}, {white, white, white, white}},
};

class BitmapFontDepths : public SheetMakerRun, public testing::WithParamInterface<BitmapFontCase> {};

// Writes the font, renders it into 8 x 8 cells and lists the ink of 'A' in reading order.
TEST_P(BitmapFontDepths, EveryLevelIsReadAsItIs)
{
    const BitmapFontCase& row = GetParam();
    const fs::path bdf = scratch / "font.bdf";
    // The stream is a temporary, closed at the end of this statement, so the font is complete on
    // disk before the program opens it.
    std::ofstream(bdf) << greyBitmapFont(row.bitsPerPixel, row.firstRow, row.secondRow);
    const fs::path output = scratch / "sheet.bmp";
    std::vector<std::string> arguments = row.options;
    // The size 8 matches the font's PIXEL_SIZE, its single strike.
    arguments.insert(arguments.end(), {"--cell", "8x8", bdf.string(), "8", output.string()});
    const RunResult run = runSheetMaker(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ReadBmp bmp = readBmp(output);
    ASSERT_EQ(bmp.problem, "");
    const CellView cell{bmp, 8, 8, 'A'};
    const InkBox box = inkBox(cell);
    ASSERT_TRUE(box.any);
    // The two rows have their blanks at opposite ends, so the ink spans all four columns only if
    // both were read and neither was shifted.
    EXPECT_EQ(box.right - box.left, 3);
    EXPECT_EQ(box.bottom - box.top, 1);
    std::vector<std::uint32_t> ink;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (cell.at(x, y) != magenta) {
                ink.push_back(cell.at(x, y));
            }
        }
    }
    EXPECT_EQ(ink, row.ink);
}

INSTANTIATE_TEST_SUITE_P(Bdf, BitmapFontDepths, testing::ValuesIn(bitmapFontCases),
                         [](const testing::TestParamInfo<BitmapFontCase>& info) {
                             return std::string(info.param.name);
                         });

// The sample sheets are made again, byte for byte, with the arguments
// examples/make_examples.sh gives: by the Linux build, and by
// gridview-sheet.exe under Wine, whose FreeType is built from the same
// source package, so the two builds make the same sheets.
TEST_F(SheetMakerRun, TheSampleSheetsAreMadeAgainByteForByte)
{
    struct Sample {
        const char* file;
        const char* cell;
        int pixelSize;
    };
    // Cell and pixel size must stay the same as for the stored samples, since a single different
    // pixel fails the comparison.
    for (const Sample& sample :
         {Sample{"dejavu-sans-mono-16x16.bmp", "16x16", 15}, Sample{"dejavu-sans-mono-10x10.bmp", "10x10", 10}}) {
        SCOPED_TRACE(sample.file);
        const fs::path output = scratch / sample.file;
        const RunResult run =
            runSheetMaker({"--cell", sample.cell, font, std::to_string(sample.pixelSize), output.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The vectors are compared inside EXPECT_TRUE so that a difference is reported by name and
        // not by printing the contents of both files.
        EXPECT_TRUE(readBytes(output) == readBytes(fs::path(EXAMPLES_DIR) / sample.file))
            << "differs from examples/" << sample.file;
    }
}

TEST_F(SheetMakerRun, ClippingIsReportedButNotFatal)
{
    // The first four rows stand on either side of a limit: size 15 fits a 16 x 16 cell and 16 does
    // not, 10 fits 10 x 10 and 11 does not. The last is far too large for its cell. In each,
    // makeSheet still expects exit code 0.
    const std::vector<FitCase> cases = {
        {"16x16", 15, false}, {"16x16", 16, true}, {"10x10", 10, false}, {"10x10", 11, true}, {"4x4", 20, true}};
    for (const FitCase& row : cases) {
        SCOPED_TRACE(std::string(row.cell) + " at " + std::to_string(row.pixelSize));
        const ReadBmp bmp = makeSheet("fit", {"--cell", row.cell}, row.pixelSize);
        EXPECT_EQ(bmp.problem, "");
        EXPECT_EQ(lastRun.err.find("clipped") != std::string::npos, row.clipped) << lastRun.err;
    }
}

// Cells sized from the font's metrics must hold all its glyphs at each of these sizes, so standard
// error has to stay empty, without a clipping message or another warning.
TEST_F(SheetMakerRun, CellsFromMetricsClipNothing)
{
    for (const int pixelSize : {6, 8, 10, 12, 16, 20, 24, 32, 48}) {
        makeSheet("metrics", {}, pixelSize);
        EXPECT_EQ(lastRun.err, "") << "at " << pixelSize;
    }
}

TEST_F(SheetMakerRun, BadCommandLinesExitTwoWithTheUsageLine)
{
    // The same path serves each case and must not exist afterwards: a bad command line has to be
    // refused before the output is created.
    const std::string output = (scratch / "never.bmp").string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {font, "16"},
        {font, "16", output, "extra"},
        {font, "0", output},
        {font, "huge", output},
        {"--bpp", "16", font, "16", output},
        {"--bpp", "4", font, "16", output},
        {font, "16", output, "--bpp"},
        {"--color", "12345", font, "16", output},
        {"--color", "FF00FF", font, "16", output},
        {"--cell", "10", font, "16", output},
        {"--cell", "0x10", font, "16", output},
        {"--mono=1", font, "16", output},
        {"--frobnicate", font, "16", output},
    };
    // The cases cover wrong counts of arguments, sizes that are zero or no number, depths the
    // program does not write, an option without its value, a colour a digit short, and the key
    // colour itself as ink, which would make the glyphs transparent.
    for (const std::vector<std::string>& arguments : cases) {
        std::string shown;
        for (const std::string& argument : arguments) {
            shown += " " + argument;
        }
        SCOPED_TRACE("arguments:" + shown);
        const RunResult run = runSheetMaker(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("Usage: "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(SheetMakerRun, HelpGoesToStdoutAndSucceeds)
{
    const RunResult run = runSheetMaker({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this tests that the text begins
    // with "Usage: ".
    EXPECT_EQ(run.out.rfind("Usage: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--mono"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

// These command lines are well formed, so the failure is told apart from a usage error: exit code
// 1, a message naming the path, and no usage text.
TEST_F(SheetMakerRun, FontsThatCannotBeOpenedExitOne)
{
    const fs::path notAFont = scratch / "not-a-font.ttf";
    std::ofstream(notAFont) << "just some words, no font tables\n";
    const fs::path empty = scratch / "empty.ttf";
    // Opening and closing the stream is enough to create a file of no bytes.
    std::ofstream{empty}.close();
    const std::string output = (scratch / "never.bmp").string();
    // The last path is the scratch folder itself, which exists but cannot be read as a font.
    for (const fs::path& path : {scratch / "absent.ttf", notAFont, empty, scratch}) {
        SCOPED_TRACE(path.string());
        const RunResult run = runSheetMaker({path.string(), "16", output});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("cannot open font '" + path.string() + "'"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Usage"), std::string::npos);
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(SheetMakerRun, UnwritableOutputExitsOne)
{
    // The parent folder is not created, so opening the output fails although the font and size are
    // good.
    const std::string output = (scratch / "no-such-folder" / "sheet.bmp").string();
    const RunResult run = runSheetMaker({font, "16", output});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot write '" + output + "'"), std::string::npos) << run.err;
}

}  // namespace
