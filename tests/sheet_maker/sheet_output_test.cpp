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

// Into a pipe whose reader has gone (`| true`, `| head -c10` once head has
// its bytes): the status the man page gives for a write that failed, never
// a death by SIGPIPE; --help has done its work all the same. "SHEET" stands
// for the old sheet.
struct ReaderGone {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string message;  // on standard error; "" for none
};

const std::string brokenPipe = "cannot write '-': " + std::string(sheettest::brokenPipe);

const ReaderGone readersGone[] = {
    {"check_report", {"--check", "SHEET"}, 3, "cannot write the report"},
    {"page_to_standard_output", {"--page", "-", "SHEET"}, 3, brokenPipe},
    {"check_with_page_to_standard_output", {"--check", "--page", "-", "SHEET"}, 3, brokenPipe},
    {"sheet_to_standard_output", {"FONT", "12", "-"}, 1, brokenPipe},
    {"help", {"--help"}, 0, ""},
};

TEST_F(SheetOutput, APipeWhoseReaderHasGoneGivesTheStatusOfAFailedWrite)
{
    for (const ReaderGone& row : readersGone) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> arguments;
        for (const std::string& argument : row.arguments) {
            arguments.push_back(argument == "SHEET" ? old.string() : argument == "FONT" ? font : argument);
        }
        sheettest::RunOptions options;
        options.readerGone = true;
        const sheettest::RunResult run = sheettest::runSheetMaker(arguments, options);
        EXPECT_EQ(run.exitCode, row.status) << "-1 is a death by signal; " << run.err;
        if (row.message.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        }
        EXPECT_EQ(readBytes(old), oldBytes);
    }
}

// An output that is a symbolic link is written through to the file the
// link names, existing or not, by way of a temporary file in that file's
// folder; the link stays a link. "FOLDER" stands for the test's folder.
struct LinkedOutput {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, its target
    std::string output;                                      // what is named on the command line
    std::string written;                                     // the file that must hold the sheet; "" for none
    std::string message;                                     // when refused, after "cannot write 'OUTPUT': "
};

const LinkedOutput linkedOutputs[] = {
    {"dangling_absolute", {{"link.bmp", "FOLDER/made.bmp"}}, "link.bmp", "made.bmp", ""},
    {"dangling_relative", {{"link.bmp", "sub/made.bmp"}}, "link.bmp", "sub/made.bmp", ""},
    {"dangling_relative_from_the_links_folder", {{"sub/link.bmp", "made.bmp"}}, "sub/link.bmp", "sub/made.bmp", ""},
    {"chain_to_nothing", {{"link.bmp", "second.bmp"}, {"second.bmp", "sub/made.bmp"}}, "link.bmp", "sub/made.bmp", ""},
    {"chain_to_the_old_sheet", {{"link.bmp", "second.bmp"}, {"second.bmp", "sheet.bmp"}}, "link.bmp", "sheet.bmp", ""},
    {"loop",
     {{"link.bmp", "second.bmp"}, {"second.bmp", "link.bmp"}},
     "link.bmp",
     "",
     "Too many levels of symbolic links"},
    {"into_a_missing_folder",
     {{"link.bmp", "gone/made.bmp"}},
     "link.bmp",
     "",
     "cannot make a temporary file in 'FOLDER/gone'"},
};

TEST_F(SheetOutput, AnOutputThatIsALinkIsWrittenThroughToItsTarget)
{
    const sheettest::RunResult reference = sheettest::runSheetMaker({font, "12", (folder / "reference.bmp").string()});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::vector<char> sheet = readBytes(folder / "reference.bmp");
    fs::remove(folder / "reference.bmp");
    const auto named = [&](std::string text) {
        if (const auto at = text.find("FOLDER"); at != std::string::npos) {
            text.replace(at, 6, folder.string());
        }
        return text;
    };
    for (const LinkedOutput& row : linkedOutputs) {
        SCOPED_TRACE(row.name);
        fs::create_directories(folder / "sub");
        for (const auto& [link, target] : row.links) {
            fs::create_symlink(named(target), folder / link);
        }
        const std::string output = (folder / row.output).string();
        const sheettest::RunResult run = sheettest::runSheetMaker({font, "12", output});
        if (row.written.empty()) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("cannot write '" + output + "': " + named(row.message)), std::string::npos)
                << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(readBytes(folder / row.written), sheet);
        }
        for (const auto& [link, target] : row.links) {
            EXPECT_TRUE(fs::is_symlink(folder / link)) << link;
        }
        // Nothing else was made: no temporary file left, no file put in a link's place.
        std::vector<std::string> expected{"sheet.bmp", "sub"};
        for (const auto& [link, target] : row.links) {
            if (!link.starts_with("sub/")) {
                expected.push_back(link);
            }
        }
        if (!row.written.empty() && !row.written.starts_with("sub/") && row.written != "sheet.bmp") {
            expected.push_back(row.written);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folderNames(folder), expected);
        if (row.written != "sheet.bmp") {
            EXPECT_EQ(readBytes(old), oldBytes);
        }
        for (const auto& [link, target] : row.links) {
            fs::remove(folder / link);
        }
        fs::remove_all(folder / "sub");
        fs::remove(folder / "made.bmp");
        std::ofstream(old, std::ios::binary).write(oldBytes.data(), static_cast<std::streamsize>(oldBytes.size()));
    }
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
