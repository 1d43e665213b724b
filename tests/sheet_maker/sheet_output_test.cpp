// Where gridview-sheet's output goes, and that no failure loses a file:
// writes cut off by a file size limit or a full device leave the old file
// byte for byte and nothing beside it, the font is never written over, and
// "-" is standard output with the size line on standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "run_sheet_maker.h"

namespace {

namespace fs = std::filesystem;

std::vector<char> readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> folderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SheetOutput : public testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(font)) {
            GTEST_SKIP() << font << " is absent (Debian package fonts-dejavu-core)";
        }
        folder = fs::temp_directory_path() / ("gridview-sheet-output-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        old = folder / "sheet.bmp";
        // The old file: a sheet at another size, so any rewrite would show.
        const sheettest::RunResult made = sheettest::runSheetMaker({font, "20", old.string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        oldBytes = readBytes(old);
    }
    void TearDown() override { fs::remove_all(folder); }

    const std::string font = SHEET_TEST_FONT;
    fs::path folder;
    fs::path old;
    std::vector<char> oldBytes;
};

struct FailedWrite {
    const char* name;
    std::optional<long> fileSizeLimit;
    std::string output;  // "" for the old file
    std::optional<fs::path> standardOutput;
    std::string message;  // after "cannot write 'OUTPUT': "
};

const FailedWrite failedWrites[] = {
    {"no_room_at_all", 0, "", {}, "File too large"},
    {"cut_off_half_way", 4096, "", {}, "File too large"},
    {"full_device", {}, "/dev/full", {}, "No space left on device"},
    {"full_standard_output", {}, "-", fs::path("/dev/full"), "No space left on device"},
};

TEST_F(SheetOutput, FailedWritesSayWhyAndLeaveTheOldFileAsItWas)
{
    for (const FailedWrite& row : failedWrites) {
        SCOPED_TRACE(row.name);
        const std::string output = row.output.empty() ? old.string() : row.output;
        const sheettest::RunResult run =
            sheettest::runSheetMaker({font, "12", output}, {row.fileSizeLimit, row.standardOutput});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("cannot write '" + output + "': " + row.message), std::string::npos) << run.err;
        EXPECT_EQ(readBytes(old), oldBytes);
        EXPECT_EQ(folderNames(folder), std::vector<std::string>{"sheet.bmp"});
    }
}

TEST_F(SheetOutput, TheFontIsNeverWrittenOver)
{
    const fs::path copy = folder / "font.ttf";
    fs::copy_file(font, copy);
    fs::create_symlink(copy, folder / "link.bmp");
    const std::vector<char> fontBytes = readBytes(copy);
    for (const fs::path& output : {copy, folder / "link.bmp", folder / "." / "font.ttf"}) {
        SCOPED_TRACE(output.string());
        const sheettest::RunResult run = sheettest::runSheetMaker({copy.string(), "12", output.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("refusing to write '" + output.string() + "': it is the font"), std::string::npos)
            << run.err;
        EXPECT_EQ(readBytes(copy), fontBytes);
        EXPECT_TRUE(fs::is_symlink(folder / "link.bmp"));
    }
}

TEST_F(SheetOutput, DashWritesTheSheetToStandardOutputAndTheSizeLineToStandardError)
{
    const sheettest::RunResult toFile = sheettest::runSheetMaker({font, "12", (folder / "made.bmp").string()});
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    const sheettest::RunResult toOutput = sheettest::runSheetMaker({font, "12", "-"});
    EXPECT_EQ(toOutput.exitCode, 0) << toOutput.err;
    const std::vector<char> made = readBytes(folder / "made.bmp");
    EXPECT_EQ(std::vector<char>(toOutput.out.begin(), toOutput.out.end()), made);
    EXPECT_EQ(toOutput.err, toFile.out);
    EXPECT_EQ(toFile.err, "");
}

TEST_F(SheetOutput, ARewriteReplacesTheFileALinkNamesAndKeepsItsMode)
{
    fs::create_symlink(old, folder / "link.bmp");
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    const sheettest::RunResult run = sheettest::runSheetMaker({font, "12", (folder / "link.bmp").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(folder / "link.bmp"));
    EXPECT_NE(readBytes(old), oldBytes);
    struct stat info {};
    ASSERT_EQ(stat(old.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"link.bmp", "sheet.bmp"}));
}

// A bitmap font of one size, 8 pixels, in BDF, the text form FreeType reads.
constexpr const char* bitmapFont = R"(STARTFONT 2.1
FONT -gridview-test-medium-r-normal--8-80-75-75-c-50-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 5 8 0 -1
STARTPROPERTIES 3
PIXEL_SIZE 8
FONT_ASCENT 7
FONT_DESCENT 1
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 500 0
DWIDTH 5 0
BBX 5 8 0 -1
BITMAP
20
50
88
88
F8
88
88
00
ENDCHAR
ENDFONT
)";

TEST_F(SheetOutput, ABitmapFontAskedForASizeItLacksNamesTheSizesItHas)
{
    const fs::path bdf = folder / "font.bdf";
    std::ofstream(bdf) << bitmapFont;
    const fs::path output = folder / "bitmap.bmp";
    const sheettest::RunResult wrong = sheettest::runSheetMaker({"--mono", bdf.string(), "12", output.string()});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("has no size 12 px"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("the font is a bitmap font with the sizes 8 px"), std::string::npos) << wrong.err;
    EXPECT_FALSE(fs::exists(output));
    const sheettest::RunResult right = sheettest::runSheetMaker({"--mono", bdf.string(), "8", output.string()});
    EXPECT_EQ(right.exitCode, 0) << right.err;
    EXPECT_TRUE(fs::exists(output));
}

}  // namespace
