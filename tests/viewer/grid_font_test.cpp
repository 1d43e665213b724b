/*
 * Checks how a sheet of 16 by 6 glyph cells is measured and cut up, how text is drawn from it, and
 * what becomes of headers that are cut short, odd or huge. The drawing tests write a BMP into a
 * TempFolder, open a MemoryScreen, build a GridFont from the file and read pixels back. The screen
 * is opened before such a font because the constructor may draw: a picture that no sheet can be
 * made from goes straight to the screen. The cell tests need no picture, so they open /dev/null
 * and set the cell sizes by hand.
 */
#include "grid_font.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backends/backend_memory.h"
#include "bmp_writer.h"
#include "temp_folder.h"

using graphics::MemoryScreen;
using graphics::Pixel;

namespace {

// Lies outside 0x100000 to 0x10005F, the colours of the 96 cells, so an untouched pixel cannot
// pass for a drawn one.
constexpr Pixel background = 0x202020;

// Each cell of a test sheet is one colour, which names the cell.
Pixel cellColour(int cellIndex) { return 0x100000 + static_cast<Pixel>(cellIndex); }

using testing_support::TempFolder;

std::string writeFile(const TempFolder& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    std::string path = folder.file(name);
    bmpwriter::writeFile(path, bytes);
    return path;
}

std::string writeCellSheet(const TempFolder& folder, int width, int height, const bmpwriter::BmpForm& form = {})
{
    // Below 16 wide or 6 high the quotient is 0, and the loop divides by it; a 15-wide sheet is
    // painted in one-pixel columns 0 to 14 instead.
    int cellWidth = std::max(width / 16, 1), cellHeight = std::max(height / 6, 1);
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels past the last whole cell join it: at 250 wide a cell is 15, so x = 249 gives
            // 16 and is held to column 15.
            int column = std::min(x / cellWidth, 15), row = std::min(y / cellHeight, 5);
            picture[static_cast<std::size_t>(y) * width + x] = 0xFF000000 | cellColour(row * 16 + column);
        }
    return writeFile(folder, "sheet.bmp", bmpwriter::encodeBmp(width, height, picture, form));
}

TEST(GridCells, MapCharacterCodesToTheirRectangles)
{
    struct Row {
        int sheetWidth, sheetHeight;
        char code;
        CellRect expected;
    };
    // 'A' is 65 - 32 = 33, so row 2, column 1; with 16 x 16 cells its corners are 16,32 and 31,47,
    // both inclusive. A cell size of 0 puts the far edge one before the near one, hence the -1s.
    const Row rows[] = {
        {256, 96, 'A', {16, 32, 31, 47}},       {256, 96, ' ', {0, 0, 15, 15}}, {256, 96, '\x7F', {240, 80, 255, 95}},
        {250, 100, '\x7F', {225, 80, 239, 95}},  // columns 240.. and rows 96.. are in no cell
        {15, 96, 'B', {0, 32, -1, 47}},          // cellWidth 0: the copy takes column 0
        {256, 5, 'B', {32, 0, 47, -1}},          // cellHeight 0: the copy takes row 0
    };
    for (const Row& row : rows) {
        GridFont font("/dev/null");
        font.cellWidth = row.sheetWidth / 16;
        font.cellHeight = row.sheetHeight / 6;
        EXPECT_EQ(cellRect(font, row.code - 32), row.expected) << row.sheetWidth << "x" << row.sheetHeight;
    }
}

// The rows are what overflow: 13 * 357913941 is 4652881233, past 2^31 - 1, while x2 comes to
// 2147483631, 16 short of it. The LL factors keep the expected values from overflowing too.
TEST(GridCells, StayExactBeyond32Bits)
{
    GridFont font("/dev/null");
    font.cellWidth = 2147483647 / 16;
    font.cellHeight = 2147483647 / 6;
    CellRect last = cellRect(font, 223);  // code 255, grid row 13
    EXPECT_EQ(last.y1, 13LL * 357913941);
    EXPECT_EQ(last.x2, 15LL * 134217727 + 134217726);
}

// What a line of text drew: for each cell-wide slot from x = 0, the cell
// whose colour is there, or -1 for nothing.
std::vector<int> slotsDrawn(MemoryScreen& memory, int cellWidth, int slots)
{
    std::vector<int> cells;
    for (int slot = 0; slot < slots; ++slot) {
        // One pixel can stand for the slot because a test cell has a single colour. At cell width
        // 16, slot 2 is read at x = 40.
        Pixel p = memory.at(slot * cellWidth + cellWidth / 2, 1);
        cells.push_back(p == background ? -1 : static_cast<int>(p - cellColour(0)));
    }
    return cells;
}

TEST(DrawText, MovesThePenACellPerCodeFrom32AndSkipsControlCodes)
{
    struct Row {
        const char* name;
        std::string text;
        std::vector<int> slots;
    };
    // Slots hold code - 32, so 'Z' (90) is 58. The strings with explicit lengths keep what follows
    // a NUL, and "\xFF" stands apart from "A" because a hex escape would take the A as another
    // digit.
    const Row rows[] = {
        {"empty", "", {-1, -1, -1}},
        {"letters", "AB", {33, 34, -1}},
        {"space and DEL have cells", " \x7F", {0, 95, -1}},
        {"tab takes no room", "A\tB", {33, 34, -1}},
        {"all control codes", std::string("\x01\x1F\n\r", 4) + "C", {35, -1, -1}},
        {"NUL inside", std::string("A\0B", 3), {33, 34, -1}},
        {"128..255 take room, draw nothing",
         "\x80Z\xFF"
         "A",
         {-1, 58, -1, 33}},
    };
    TempFolder folder;
    std::string sheet = writeCellSheet(folder, 256, 96);
    for (const Row& row : rows) {
        // A new screen for each row, or the slots expected to be -1 could still show the row
        // before.
        MemoryScreen memory(background);
        GridFont font(sheet);
        font.drawText(0, 0, row.text);
        EXPECT_EQ(slotsDrawn(memory, 16, static_cast<int>(row.slots.size())), row.slots) << row.name;
    }
}

TEST(DrawText, LeavesMagentaOutAndClipsAtTheScreenEdge)
{
    TempFolder folder;
    std::vector<std::uint32_t> picture(256 * 96, 0xFFFFFFFF);
    // White where x + y is even, magenta where it is odd.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 256; ++x)
            if ((x + y) % 2) picture[static_cast<std::size_t>(y) * 256 + x] = 0xFFFF00FF;
    std::string sheet = writeFile(folder, "chequer.bmp", bmpwriter::encodeBmp(256, 96, picture, {}));
    MemoryScreen memory(background);
    GridFont font(sheet);
    // Cells are 16 x 16, so only 8 columns and 10 rows of the first 'A' fit, and the second starts
    // at 648, off the screen. Its cell starts at 16,32 in the sheet; that sum and 632 + 470 are
    // both even, so the chequer keeps its parity on the screen.
    font.drawText(632, 470, "AA");
    for (int y = 470; y < 480; ++y)
        for (int x = 632; x < 640; ++x)
            ASSERT_EQ(memory.at(x, y), (x + y) % 2 ? background : 0xFFFFFFu) << x << "," << y;
    EXPECT_EQ(memory.at(631, 470), background);
}

TEST(DrawText, WithCellWidth0CopiesColumn0OfEachCellsRowsAndNeverMoves)
{
    TempFolder folder;
    std::string sheet = writeCellSheet(folder, 15, 96);
    MemoryScreen memory(background);
    GridFont font(sheet);
    ASSERT_EQ(font.cellWidth, 0);
    // The space must come second: 'B' alone would leave the colour of cell 32 (row 2, column 0),
    // so cell 0's colour shows both that the pen stayed and that the rows are still chosen by
    // code.
    font.drawText(10, 0, "B ");  // ' ' lies in grid row 0, 'B' in grid row 2
    // Both land in the one column at x = 10; the space came last.
    for (int y = 0; y < 16; ++y) EXPECT_EQ(memory.at(10, y), cellColour(0)) << y;
    EXPECT_EQ(memory.at(11, 0), background);
    EXPECT_EQ(memory.at(9, 0), background);
}

TEST(DrawText, WithCellHeight0CopiesRow0OfTheSheet)
{
    TempFolder folder;
    std::string sheet = writeCellSheet(folder, 256, 5);
    MemoryScreen memory(background);
    GridFont font(sheet);
    ASSERT_EQ(font.cellHeight, 0);
    font.drawText(0, 7, "a");  // grid row 4, but every row of the sheet is row 0
    // Row 4 of this sheet is painted as cell 65, so the colour of cell 1 proves that the copy came
    // from the top row.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(memory.at(x, 7), cellColour(1)) << x;  // 'a' is column 1
    EXPECT_EQ(memory.at(0, 8), background);
    EXPECT_EQ(memory.at(16, 7), background);
}

TEST(HeaderProbe, ReadsTheSizeFromBytes18To25)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t width, height;
        bool sheetMade;
    };
    bmpwriter::BmpForm topDown;
    topDown.topDown = true;
    bmpwriter::BmpForm core;
    core.headerSize = 12;
    std::vector<std::uint32_t> picture(256 * 96, 0xFFFFFFFF);
    // 20 bytes hold just the two low bytes of the width, 0x34 then 0x12; the bytes that are not
    // there count as 0, giving 0x1234.
    std::vector<std::uint8_t> partial(20, 0);
    partial[18] = 0x34;
    partial[19] = 0x12;
    std::vector<std::uint8_t> nearTheLimit(26, 0);
    nearTheLimit[18] = nearTheLimit[19] = nearTheLimit[20] = 0xFF, nearTheLimit[21] = 0x7F;
    nearTheLimit[22] = 6;
    // Byte 25, the top byte of the height, is missing: 0x01 at 22 and 0x02 at 24 make 0x020001,
    // and a sheet 16 wide and 131073 high is still made.
    std::vector<std::uint8_t> threeBytesOfHeight(25, 0);
    threeBytesOfHeight[18] = 0x10;
    threeBytesOfHeight[22] = 0x01;
    threeBytesOfHeight[24] = 0x02;
    // A 12-byte header packs four 16-bit fields into these eight bytes: width 256 and height 96
    // read as one width, 1 plane and 24 bits as one height. Top-down pictures store their height
    // negated, so the cell height is -96 / 6 = -16.
    const Row rows[] = {
        {"a 40-byte header", bmpwriter::encodeBmp(256, 96, picture, {}), 256, 96, true},
        {"top-down", bmpwriter::encodeBmp(256, 96, picture, topDown), 256, -96, false},
        {"a 12-byte header's 16-bit fields", bmpwriter::encodeBmp(256, 96, picture, core), 256 + 65536 * 96,
         1 + 65536 * 24, false},
        {"empty", {}, 0, 0, false},
        {"ends inside the width", partial, 0x1234, 0, false},
        {"ends inside the height", threeBytesOfHeight, 0x10, 0x020001, true},
        {"2^31 - 1 wide", nearTheLimit, 2147483647, 6, false},
    };
    TempFolder folder;
    for (const Row& row : rows) {
        MemoryScreen memory;
        GridFont font(writeFile(folder, "probe.bmp", row.bytes));
        EXPECT_EQ(font.sheetWidth, row.width) << row.name;
        EXPECT_EQ(font.sheetHeight, row.height) << row.name;
        EXPECT_EQ(font.cellWidth, row.width / 16) << row.name;
        EXPECT_EQ(font.cellHeight, row.height / 6) << row.name;
        EXPECT_EQ(font.firstCode, 32) << row.name;
        EXPECT_EQ(font.sheet != nullptr, row.sheetMade) << row.name;
    }
}

TEST(HeaderProbe, ASheetThatCannotBeMadeShowsThePictureItselfAndNoText)
{
    TempFolder folder;
    bmpwriter::BmpForm topDown;
    topDown.topDown = true;
    std::vector<std::uint32_t> picture(256 * 96, 0xFFFF00FF);
    picture[0] = 0xFF0000FF;
    std::string sheet = writeFile(folder, "top-down.bmp", bmpwriter::encodeBmp(256, 96, picture, topDown));
    MemoryScreen memory(background);
    GridFont font(sheet);
    EXPECT_EQ(memory.at(0, 0), 0x0000FFu);
    EXPECT_EQ(memory.at(1, 0), 0xFF00FFu) << "magenta shows: no colour key onto the screen";
    EXPECT_EQ(memory.at(256, 0), background);
    // Row 200 lies below the 96 rows of the picture, so a pixel changed there could only come from
    // the text.
    font.drawText(0, 200, "Hello");
    EXPECT_EQ(memory.at(4, 204), background);
}

TEST(HeaderProbe, AFileThatIsNoBmpGivesATransparentSheet)
{
    TempFolder folder;
    std::vector<std::uint8_t> text(64, 'x');
    // Bytes 18 to 25 are given a believable 160 x 60; left as 'x', each size would read as
    // 0x78787878.
    text[18] = 160, text[19] = 0, text[20] = 0, text[21] = 0;
    text[22] = 60, text[23] = 0, text[24] = 0, text[25] = 0;
    MemoryScreen memory(background);
    GridFont font(writeFile(folder, "notes.txt", text));
    ASSERT_NE(font.sheet, nullptr);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 160; ++x) ASSERT_EQ(font.sheet->at(x, y), 0xFFFF00FFu) << x << "," << y;
    font.drawText(0, 0, "Hello");
    // The whole screen is compared, not a few samples; the copies are there because std::span has
    // no ==.
    EXPECT_EQ(std::vector<Pixel>(memory.pixels().begin(), memory.pixels().end()),
              std::vector<Pixel>(640 * 480, background));
}

TEST(HeaderProbe, ReadsFromDevicesAndHugeFilesOnlyWhatThePictureNeeds)
{
    MemoryScreen memory(background);
    {
        // /dev/zero never ends, so a constructor that read up to the end of the file would not
        // return.
        GridFont zeros("/dev/zero");
        EXPECT_EQ(zeros.sheetWidth, 0);
        EXPECT_EQ(zeros.sheet, nullptr);
    }
    // A small sheet at the start of a sparse 16 GiB file: reading it all
    // would take minutes and more memory than the machine has.
    TempFolder folder;
    std::string path = writeCellSheet(folder, 32, 12);
    // Growing the file with truncate leaves a hole after the picture, which takes up no disk
    // space.
    ASSERT_EQ(truncate(path.c_str(), 16LL << 30), 0);
    GridFont font(path);
    ASSERT_NE(font.sheet, nullptr);
    // The cells are 2 x 2 here, so the last pixel, 31,11, belongs to column 15 of row 5: cell 95.
    EXPECT_EQ(font.sheet->row(11)[31], 0xFF000000 | cellColour(95));
}

TEST(GridFontOpen, EndsTheProgramWithStatus1WhenTheFileCannotBeOpened)
{
    // This style runs the test binary again for each child, so the child makes its own TempFolder
    // and its paths differ from the parent's, though they fail in the same way.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    // Among these are a directory, which Linux lets a program open for reading though not read, a
    // path that runs through a regular file, and a name beyond the system's length limit.
    const std::string paths[] = {folder.file("missing.bmp"), folder.root(), "/etc/passwd/x", std::string(5000, 'a'),
                                 ""};
    for (const std::string& path : paths) {
        EXPECT_EXIT(
            {
                MemoryScreen memory;
                GridFont font(path);
            },
            testing::ExitedWithCode(1), "^Error: Can not open file\n$")
            << path;
    }
}

}  // namespace
