// graphics::File on real paths: what opens, and for what does not, the
// system's reason in its own words, which the viewer and the sheet checker
// show the user.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "program.h"
#include "temp_folder.h"

namespace {

using testing_support::TempFolder;

// The unnamed stream is destroyed at the end of its statement, which closes the file, so both
// bytes are written before the caller gets the path.
std::string written(const TempFolder& folder, const std::string& name)
{
    std::string path = folder.file(name);
    std::ofstream(path, std::ios::binary) << "BM";
    return path;
}

struct FileCase {
    const char* name;
    // A function and not a string, because the table is built before the test has made the folder
    // that the path lies in.
    std::function<std::string(const TempFolder&)> path;
    bool opens;
    std::string reason;  // strerror's words on Linux
};

// In the last case a real file's name comes before the NUL, so a path cut off there would open
// nul.bmp instead of failing.
const FileCase fileCases[] = {
    {"regular_file", [](const TempFolder& folder) { return written(folder, "sheet.bmp"); }, true, ""},
    {"missing", [](const TempFolder& folder) { return folder.file("none.bmp"); }, false, "No such file or directory"},
    {"missing_folder", [](const TempFolder& folder) { return folder.file("none/sheet.bmp"); }, false,
     "No such file or directory"},
    {"directory", [](const TempFolder& folder) { return folder.root(); }, false, "Is a directory"},
    {"below_a_plain_file", [](const TempFolder& folder) { return written(folder, "plain.bmp") + "/x.bmp"; }, false,
     "Not a directory"},
    {"embedded_nul", [](const TempFolder& folder) { return written(folder, "nul.bmp") + std::string(1, '\0'); }, false,
     "Invalid argument"},
};

// GoogleTest finds this by argument type and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const FileCase& row, std::ostream* out) { *out << row.name; }

class Files : public testing::TestWithParam<FileCase> {};

TEST_P(Files, OpenOrSayWhyNot)
{
    const TempFolder folder;
    const graphics::File file(GetParam().path(folder));
    EXPECT_EQ(file.isOpen(), GetParam().opens);
    EXPECT_EQ(file.failureReason(), GetParam().reason);
}

// The row's name becomes the end of the test's name, so it must be unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, Files, testing::ValuesIn(fileCases),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

}  // namespace
