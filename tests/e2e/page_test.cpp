// The specimen page, pixel for pixel, against the page worked out here from
// the sheet's own pixels.
#include <filesystem>
#include <functional>

#include "viewer_fixture.h"

namespace e2e {
namespace {

using e2e::PrintTo;

struct SheetFile {
    std::string path;
    Sheet sheet;
    std::string error;
    std::string argument = {};  // what the viewer is given, when not path: relative to the temp folder
};

struct PageCase {
    const char* name;
    std::function<SheetFile(const TempFolder&)> make;
};

SheetFile example(const std::string& fileName)
{
    SheetFile file{std::string(EXAMPLES_DIR) + "/" + fileName, {}, {}};
    if (!std::filesystem::exists(file.path)) {
        file.error = "the example sheet " + file.path + " is missing";
        return file;
    }
    file.sheet = decodeWithImageMagick(file.path, file.error);
    return file;
}

SheetFile madeInCode(const std::string& path, const Sheet& sheet, const bmpwriter::BmpForm& form = {})
{
    SheetFile file{path, sheet, {}};
    if (!writeSheet(path, sheet, form)) file.error = "could not write " + path;
    return file;
}

// A sheet as a user makes one: gridview-sheet from a real font, then read
// back by ImageMagick for the page worked out here.
SheetFile madeBySheetMaker(const TempFolder& temp)
{
    SheetFile file{temp.file("made.bmp"), {}, {}};
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (!std::filesystem::exists(font)) {
        file.error = "the font " + font + " is missing";
        return file;
    }
    ChildProcess maker(ChildProcess::Options{GRIDVIEW_SHEET_PATH,
                                             {GRIDVIEW_SHEET_PATH, "--bpp", "8", font, "13", file.path},
                                             xharness::environmentFor(""),
                                             -1,
                                             {}});
    auto status = maker.waitForExitOrKill(30s);
    if (!status || !status->exited || status->code != 0) {
        file.error = "gridview-sheet failed: " + xharness::describe(status) + " " + maker.standardError();
        return file;
    }
    file.sheet = decodeWithImageMagick(file.path, file.error);
    return file;
}

const PageCase pageCases[] = {
    {"example_16x16_cells", [](const TempFolder&) { return example("dejavu-sans-mono-16x16.bmp"); }},
    {"example_10x10_cells", [](const TempFolder&) { return example("dejavu-sans-mono-10x10.bmp"); }},
    // The Load line shows the path byte for byte, spaces and backslashes too.
    {"made_24_bit_path_with_spaces_and_backslashes",
     [](const TempFolder& temp) {
         std::filesystem::create_directory(temp.file("a folder"));
         return madeInCode(temp.file("a folder/my sheet\\with back\\slashes.bmp"), patternSheet(8, 12, 1));
     }},
    // Opened as given, with no option parsing, quoting or conversion, and
    // shown byte for byte: codes below 32 take no room, UTF-8's bytes
    // (128..255) take a cell each and draw nothing.
    {"made_awkward_relative_path",
     [](const TempFolder& temp) {
         const std::string name = "-n 'quoted' \"double\" \t\x01 \xC5\xBE*?.bmp";
         SheetFile file = madeInCode(temp.file(name), patternSheet(9, 11, 4));
         file.argument = name;
         return file;
     }},
    {"made_by_gridview_sheet", madeBySheetMaker},
    // Magenta is transparent whatever the fourth byte of a 32-bit pixel holds.
    {"made_32_bit_with_varying_top_byte",
     [](const TempFolder& temp) {
         bmpwriter::BmpForm form;
         form.bitsPerPixel = 32;
         return madeInCode(temp.file("sheet32.bmp"), patternSheet(7, 9, 2, true), form);
     }},
    // 32 glyphs of 40 pixels run past the right edge, five lines of 101 past the bottom.
    {"made_page_clipped_right_and_bottom",
     [](const TempFolder& temp) { return madeInCode(temp.file("big.bmp"), patternSheet(40, 100, 3)); }},
};

class SpecimenPage : public OnDisplayWith<std::tuple<Build, PageCase>> {};

TEST_P(SpecimenPage, MatchesPageWorkedOutFromSheetThenEndsOnKey)
{
    const auto& [build, pageCase] = GetParam();
    const SheetFile file = pageCase.make(temp);
    ASSERT_TRUE(file.error.empty()) << file.error;
    const std::string argument = file.argument.empty() ? file.path : file.argument;
    const Capture want = expectedPage(file.sheet, argument);

    auto child = launch(build, {argument});
    const Window window = server.waitForWindow(15s);
    ASSERT_NE(window, None) << "no window; the program: " << xharness::describe(child->waitForExit(0ms))
                            << ", stderr: " << child->standardError();
    const Capture got = server.captureWhen(
        window, screenWidth, screenHeight, [&](const Capture& shot) { return shot.pixels == want.pixels; }, 15s);
    ASSERT_EQ(differences(got, want), "");

    ASSERT_TRUE(server.waitForFocus(window));
    ASSERT_TRUE(server.pressChord({XK_Return}));
    Running running{std::move(child), window};
    expectCleanExit(running);
    EXPECT_EQ(running.child->standardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Sheets, SpecimenPage,
                         testing::Combine(testing::ValuesIn(viewerBuilds), testing::ValuesIn(pageCases)),
                         buildAndRowName<PageCase>);

}  // namespace
}  // namespace e2e
