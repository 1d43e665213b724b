// gridview-sheet --check on small sheets made here, one fault each, and a
// clean one: the lines a person reads and the status a build script sees.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "run_sheet_maker.h"

namespace {

namespace fs = std::filesystem;

// Pixels here are 0xAARRGGBB with the top byte FF; the program's messages name only the lower six
// digits, so 0xFFFE00FF is reported as FE00FF.
constexpr std::uint32_t magenta = 0xFFFF00FF;
constexpr std::uint32_t white = 0xFFFFFFFF;
constexpr int cellSide = 8;

// 16 x 6 cells of 8 x 8: each glyph from 33 to 126 a white 4 x 4 square
// with a magenta margin of 2 around it; space and DEL empty.
struct TestSheet {
    // Width and height must stay declared before pixels, whose initializer multiplies them:
    // members are initialized in declaration order.
    int width = 16 * cellSide;
    int height = 6 * cellSide;
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, magenta);

    TestSheet()
    {
        for (int code = 33; code < 127; ++code) {
            for (int y = 2; y < 6; ++y) {
                for (int x = 2; x < 6; ++x) {
                    set(code, x, y, white);
                }
            }
        }
    }
    // Coordinates are relative to the cell, from 0 to 7, and code must lie from 32 to 127; nothing
    // checks either. For 'C' (67) the index is 35, so column 3 and row 2, left 24 and top 16:
    // set('C', 1, 1, ...) colours sheet pixel (25,17), the position the near-magenta case expects
    // in its warning.
    void set(int code, int x, int y, std::uint32_t colour)
    {
        const int left = (code - 32) % 16 * cellSide;
        const int top = (code - 32) / 16 * cellSide;
        pixels[static_cast<std::size_t>(top + y) * width + left + x] = colour;
    }
    // Covers the margin as well as the glyph. Magenta therefore empties a cell, while black leaves
    // no transparent pixel in it; the case that fills 'B' black still expects a single warning, so
    // such a cell must not also be listed as touching its edge.
    void fill(int code, std::uint32_t colour)
    {
        for (int y = 0; y < cellSide; ++y) {
            for (int x = 0; x < cellSide; ++x) {
                set(code, x, y, colour);
            }
        }
    }
    std::vector<std::uint8_t> encode(const bmpwriter::BmpForm& form = {}) const
    {
        return bmpwriter::encodeBmp(width, height, pixels, form);
    }
};

// A sheet two pixels wider than 16 cells, the extra columns magenta.
std::vector<std::uint8_t> widerSheet()
{
    // The rows of the two pictures differ in length, 130 against 128 pixels, so each pixel is
    // placed by its own x and y; copying the array straight through would shift every row after
    // the first. The two added columns over 48 rows are the 96 pixels in no cell that the warning
    // counts.
    const TestSheet sheet;
    const int width = sheet.width + 2;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * sheet.height, magenta);
    for (int y = 0; y < sheet.height; ++y) {
        for (int x = 0; x < sheet.width; ++x) {
            pixels[static_cast<std::size_t>(y) * width + x] =
                sheet.pixels[static_cast<std::size_t>(y) * sheet.width + x];
        }
    }
    return bmpwriter::encodeBmp(width, sheet.height, pixels, {});
}

// One sheet and what --check must say about it. The sheet is a function, so its bytes are made
// when the test calls make, not while the table is being set up. In the rows below, status 0 goes
// with a clean sheet, 1 with warnings and 2 with a sheet whose glyphs gridview will not show.
struct CheckCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    int status;
    std::vector<std::string> lines;  // each must be one of the output's lines, or begin one when it ends in "..."
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
// struct's raw bytes.
void PrintTo(const CheckCase& row, std::ostream* os) { *os << row.name; }

// The file's bytes with one changed: a header field the writer keeps right.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value)
{
    // The offset must lie inside the file. Offset 30 is the low byte of the compression field,
    // where 1 means RLE8; offsets 0 and 1 hold the letters BM.
    bytes[at] = value;
    return bytes;
}

// Starts from the clean sheet, so the change made by the caller is the one thing that can cause a
// warning.
TestSheet with(const std::function<void(TestSheet&)>& change)
{
    TestSheet sheet;
    change(sheet);
    return sheet;
}

// Must stay above checkCases, which copies it during static initialization; within one source file
// that runs from top to bottom.
const std::string cleanHeader = "header: 40-byte information header, 24 bits per pixel, no compression, bottom-up, "
                                "picture 128x48";

// The core header's odd size can be worked out from its 16-bit fields. Read as one 32-bit number,
// width 128 and height 48 give 128 + 48 * 65536 = 3145856, and the planes and depth after them, 1
// and 24, give 1 + 24 * 65536 = 1572865.
const CheckCase checkCases[] = {
    {"clean",
     [] { return TestSheet().encode(); },
     0,
     {cleanHeader, "viewer: shows the glyphs", "size: sheet 128x48, cells 8x8",
      "result: clean, gridview shows every glyph as drawn"}},
    {"paletted_clean",
     [] { return TestSheet().encode({.headerSize = 40, .bitsPerPixel = 8}); },
     0,
     {"header: 40-byte information header, 8 bits per pixel, no compression, bottom-up, picture 128x48",
      "result: clean, gridview shows every glyph as drawn"}},
    {"top_down",
     [] { return TestSheet().encode({.topDown = true}); },
     2,
     {"header: 40-byte information header, 24 bits per pixel, no compression, top-down, picture 128x48",
      "viewer: shows only the picture, at the window's top-left, and no text: a top-down BMP's negative height "
      "(128x-48) makes no sheet; save it bottom-up",
      "result: gridview will not show glyphs"}},
    {"core_header",
     [] { return TestSheet().encode({.headerSize = 12}); },
     2,
     {"header: 12-byte information header (OS/2 core), 24 bits per pixel, bottom-up, picture 128x48",
      "viewer: shows only the picture, at the window's top-left, and no text: a 12-byte core header has 16-bit "
      "sizes, which the probe of bytes 18..25 reads as a 3145856x1572865 sheet; save it with a 40-byte header "
      "(BMP3: in ImageMagick)",
      "result: gridview will not show glyphs"}},
    {"form_the_reader_refuses",
     [] { return patched(TestSheet().encode(), 30, 1); },
     2,
     {"header: 40-byte information header, 24 bits per pixel, RLE8, bottom-up, picture 128x48",
      "viewer: shows a black page, every glyph transparent: the reader refuses the file: RLE8 with 24 bits per "
      "pixel",
      "result: gridview will not show glyphs"}},
    {"not_a_bmp",
     [] { return patched(patched(TestSheet().encode(), 0, 'P'), 1, 'K'); },
     2,
     {"header: not a BMP: it starts with PK, not BM",
      "viewer: shows a black page, every glyph transparent: the reader refuses the file: it is not a BMP"}},
    {"every_cell_transparent",
     [] {
         TestSheet sheet;
         // Wipes the white squares that the constructor drew, leaving no ink in the whole sheet.
         std::fill(sheet.pixels.begin(), sheet.pixels.end(), magenta);
         return sheet.encode();
     },
     2,
     {cleanHeader, "viewer: shows a black page: every cell from '!' (33) to '~' (126) is magenta, transparent",
      "result: gridview will not show glyphs"}},
    {"cells_of_no_size",
     [] { return bmpwriter::encodeBmp(15, 5, std::vector<std::uint32_t>(75, white), {}); },
     2,
     {"viewer: shows no glyphs: a 15x5 sheet has cells of 0x0 pixels (it needs at least 16x6)",
      "result: gridview will not show glyphs"}},
    {"pixels_in_no_cell",
     [] { return widerSheet(); },
     1,
     {"size: sheet 130x48, cells 8x8",
      "warning: 96 pixels in no cell, never shown: the width 130 is not a multiple of 16 (columns 128..129)",
      "result: gridview shows the glyphs, with 1 warning"}},
    {"glyph_at_its_cells_edge",
     [] { return with([](TestSheet& s) { s.set('A', 0, 3, white), s.set('_', 4, 7, white); }).encode(); },
     1,
     {"warning: 2 glyphs touch the cell's edge, likely cut or bleeding into a neighbour: 'A' (65) left, '_' (95) "
      "bottom",
      "result: gridview shows the glyphs, with 1 warning"}},
    {"empty_cell",
     [] { return with([](TestSheet& s) { s.fill('b', magenta); }).encode(); },
     1,
     {"warning: 1 empty cell, no glyph shows: 'b' (98)", "result: gridview shows the glyphs, with 1 warning"}},
    {"fully_opaque_cell",
     [] { return with([](TestSheet& s) { s.fill('B', 0xFF000000); }).encode(); },
     1,
     {"warning: 1 cell is fully opaque, no pixel magenta FF00FF: 'B' (66)",
      "result: gridview shows the glyphs, with 1 warning"}},
    {"near_magenta_pixels",
     [] { return with([](TestSheet& s) { s.set('C', 1, 1, 0xFFFE00FF), s.set('~', 6, 6, 0xFFF008F4); }).encode(); },
     1,
     {"warning: 2 opaque pixels near magenta, likely meant to be transparent (only FF00FF is): first (25,17) FE00FF "
      "in 'C' (67), (118,46) F008F4 in '~' (126)",
      "result: gridview shows the glyphs, with 1 warning"}},
    {"fringe_blended_toward_magenta",
     [] { return with([](TestSheet& s) { s.set('D', 1, 3, 0xFFFF80FF), s.set('D', 6, 4, 0xFFFF60FF); }).encode(); },
     1,
     {"warning: 2 pixels blended toward magenta, a pink fringe on the page (blend edges toward the background "
      "instead): first (33,19) FF80FF in 'D' (68), (38,20) FF60FF in 'D' (68)",
      "result: gridview shows the glyphs, with 1 warning"}},
    {"pixel_data_cut_short",
     [] {
         std::vector<std::uint8_t> bytes = TestSheet().encode();
         // A row takes 3 * 128 = 384 bytes and needs no padding, so this drops 44 of the 48 rows.
         // Rows are stored bottom-up, so the four that remain are the picture's lowest, 44 to 47.
         // They still reach the ink of the 15 glyphs in the last row of cells, whose squares span
         // rows 42 to 45; the other 94 - 15 = 79 glyphs come out empty.
         bytes.resize(bytes.size() - 3 * 128 * 44);
         return bytes;
     },
     1,
     {"warning: the pixel data ends early: the rows it does not reach stay transparent",
      "warning: 79 empty cells, no glyph shows: '!' (33), ...", "result: gridview shows the glyphs, with 2 warnings"}},
};

// Gives each case a folder of its own, named after the process and the test, so that runs side by
// side do not overwrite each other's sheet.bmp.
class SheetCheck : public testing::TestWithParam<CheckCase> {
protected:
    void SetUp() override
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterized test holds a slash, which would otherwise make a nested
        // folder.
        std::replace(name.begin(), name.end(), '/', '_');
        folder = fs::temp_directory_path() / ("gridview-sheet-check-" + std::to_string(getpid()) + "-" + name);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

// Cuts at the line end of the tested build, so no "\r" is left on the lines of the Windows
// program. A final line end adds no empty line, and empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(sheettest::lineEnd, start);
        lines.push_back(text.substr(start, end - start));
        // Text after the last line end is kept as a line. There end is npos, and adding to it
        // would wrap around, so the loop is ended by moving start to the size.
        start = end == std::string::npos ? text.size() : end + sheettest::lineEnd.size();
    }
    return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& want)
{
    // A want of just "..." is compared literally, as an empty stem would match whatever line came
    // first. A longer one drops its dots: "'!' (33), ..." accepts a list that goes on after the
    // first glyph.
    const bool prefix = want.size() > 3 && want.ends_with("...");
    const std::string stem = prefix ? want.substr(0, want.size() - 3) : want;
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return prefix ? line.starts_with(stem) : line == want; });
}

// Checks that the expected lines are present, in whatever order; further lines in the output do
// not fail the test. Warnings belong to standard output, so standard error must stay empty even
// for a faulty sheet.
TEST_P(SheetCheck, SaysWhatGridviewWillShow)
{
    const CheckCase& row = GetParam();
    const fs::path sheet = folder / "sheet.bmp";
    ASSERT_TRUE(bmpwriter::writeFile(sheet, row.make()));
    const sheettest::RunResult run = sheettest::runSheetMaker({"--check", sheet.string()});
    EXPECT_EQ(run.exitCode, row.status) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = splitLines(run.out);
    for (const std::string& want : row.lines) {
        EXPECT_TRUE(hasLine(lines, want)) << "no line\n  " << want << "\nin\n" << run.out;
    }
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sheets, SheetCheck, testing::ValuesIn(checkCases),
                         [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(SheetCheckFiles, ThatCannotBeOpenedShowOnlyTheViewersError)
{
    const fs::path missing = fs::temp_directory_path() / "gridview-sheet-check-no-such-sheet.bmp";
    // The second path exists but is a folder, so it covers a failure other than a missing file.
    for (const std::string& path : {missing.string(), fs::temp_directory_path().string()}) {
        const sheettest::RunResult run = sheettest::runSheetMaker({"--check", path});
        EXPECT_EQ(run.exitCode, 2) << path;
        // Only the start is compared; what follows the bracket is left open. The status 1 in the
        // text is the viewer's, while --check itself ends with 2.
        EXPECT_TRUE(run.out.starts_with("viewer: shows \"Error: Can not open file\" and ends with status 1 ("))
            << run.out;
    }
}

TEST(SheetCheckFiles, MakingOptionsAndMoreSheetsAreRefused)
{
    // A missing sheet, a second sheet, a making option beside --check, and a value given to a
    // plain switch must all end in the usage text on standard error, with nothing on standard
    // output.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--check"},
                                               {"--check", "a.bmp", "b.bmp"},
                                               {"--check", "--mono", "a.bmp"},
                                               {"--page"},
                                               {"--check=yes", "a.bmp"}}) {
        const sheettest::RunResult run = sheettest::runSheetMaker(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.size();
        EXPECT_NE(run.err.find("Usage: "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
