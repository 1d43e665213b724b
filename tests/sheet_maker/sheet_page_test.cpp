// gridview-sheet --page writes the page gridview draws, byte for byte the
// 24-bit BMP of the page the end-to-end tests work out from a sheet's
// pixels on their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "bmp_writer.h"
#include "run_sheet_maker.h"
#include "viewer_fixture.h"

namespace {

namespace fs = std::filesystem;

// Stream buffer iterators copy raw bytes and skip no whitespace. A file that cannot be opened
// gives an empty vector and no error, so a page that was never written shows up as a mismatch in
// the comparison.
std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores only.
struct PageCase {
    const char* name;
    int cellWidth;
    int cellHeight;
    unsigned seed;
    bool varyTopByte;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const PageCase& row, std::ostream* os) { *os << row.name; }

class SheetPage : public testing::TestWithParam<PageCase> {};

// One sheet in memory takes two routes: written as a BMP and drawn by the program, and handed to
// expectedPage. The two pages must then agree in every byte, headers included.
TEST_P(SheetPage, IsTheViewersPageByteForByte)
{
    const PageCase& row = GetParam();
    const e2e::TempFolder temp;
    ASSERT_FALSE(temp.root().empty());
    const e2e::Sheet sheet = e2e::patternSheet(row.cellWidth, row.cellHeight, row.seed, row.varyTopByte);
    const std::string path = temp.file("sheet.bmp");
    // 32 bits per pixel leave a fourth byte beside the three colour bytes, which a 24-bit sheet
    // could not carry.
    ASSERT_TRUE(e2e::writeSheet(path, sheet, {.headerSize = 40, .bitsPerPixel = 32}));
    const std::string page = temp.file("page.bmp");
    const sheettest::RunResult run = sheettest::runSheetMaker({"--page", page, path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Without --check, a page that goes to a file leaves standard output empty.
    EXPECT_EQ(run.out, "");
    const xharness::Capture want = e2e::expectedPage(sheet, path);
    EXPECT_EQ(readBytes(page), bmpwriter::encodeBmp(want.width, want.height, want.pixels, {}));
}

// The last argument names each instance after its row, as in
// Sheets/SheetPage.IsTheViewersPageByteForByte/cells_8x8; the default would be a bare index.
INSTANTIATE_TEST_SUITE_P(Sheets, SheetPage,
                         testing::Values(PageCase{"cells_8x8", 8, 8, 7, false},
                                         PageCase{"cells_10x10", 10, 10, 3, false},
                                         PageCase{"cells_16x16", 16, 16, 11, false},
                                         PageCase{"cells_5x13_top_bytes_vary", 5, 13, 5, true},
                                         PageCase{"cells_40x90_past_the_page", 40, 90, 9, false}),
                         [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// The bundled sheets, read back by ImageMagick for the page worked out there.
TEST(SheetPageExamples, AreTheViewersPagesByteForByte)
{
    for (const char* name : {"dejavu-sans-mono-16x16.bmp", "dejavu-sans-mono-10x10.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(EXAMPLES_DIR) + "/" + name;
        std::string error;
        const e2e::Sheet sheet = e2e::decodeWithImageMagick(path, error);
        // Stops before a sheet that failed to decode is used to work out the expected page.
        ASSERT_EQ(error, "");
        const e2e::TempFolder temp;
        const std::string page = temp.file("page.bmp");
        const sheettest::RunResult run = sheettest::runSheetMaker({"--check", "--page", page, path});
        // With --check these sheets give status 1, but the page is still written in full, as the
        // comparison below shows.
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const xharness::Capture want = e2e::expectedPage(sheet, path);
        EXPECT_EQ(readBytes(page), bmpwriter::encodeBmp(want.width, want.height, want.pixels, {}));
    }
}

// With "-" the page goes to standard output and the report to standard error.
TEST(SheetPageExamples, DashPutsThePageOnStandardOutput)
{
    const std::string path = std::string(EXAMPLES_DIR) + "/dejavu-sans-mono-10x10.bmp";
    const e2e::TempFolder temp;
    const std::string page = temp.file("page.bmp");
    // This run makes the reference page. It has no --check and so ends with 0, while the run below
    // gives 1 for the same sheet.
    ASSERT_EQ(sheettest::runSheetMaker({"--page", page, path}).exitCode, 0);
    const sheettest::RunResult run = sheettest::runSheetMaker({"--check", "--page", "-", path});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::uint8_t> written = readBytes(page);
    // The captured output is converted to unsigned bytes to match the file's. Any report text
    // mixed into it would break the equality.
    EXPECT_EQ(std::vector<std::uint8_t>(run.out.begin(), run.out.end()), written);
    EXPECT_TRUE(run.err.starts_with("header: ")) << run.err;
}

// The page never goes over the sheet it is drawn with.
TEST(SheetPageExamples, APageOverItsOwnSheetIsRefused)
{
    const e2e::TempFolder temp;
    const std::string path = temp.file("sheet.bmp");
    // Works on a copy, so that a page written by mistake cannot damage the bundled example.
    std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/dejavu-sans-mono-10x10.bmp", path);
    const std::vector<std::uint8_t> before = readBytes(path);
    const sheettest::RunResult run = sheettest::runSheetMaker({"--page", path, path});
    // The refusal has its own status, distinct from the 1 that --check gives above.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("refusing to write '" + path + "': it is the input"), std::string::npos) << run.err;
    EXPECT_EQ(readBytes(path), before);
}

}  // namespace
