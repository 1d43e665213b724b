// gridview.exe's specimen page, pixel for pixel, against the page worked
// out from the sheet's own pixels; and the window that shows it.
// First: Xlib's None macro must come after GoogleTest's headers.
#include "wine_fixture.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace wine_e2e {
namespace {

struct SheetFile {
    Sheet sheet;
    std::string argument;  // what gridview.exe is given
    std::string error;
};

struct PageCase {
    const char* name;
    std::function<SheetFile(const TempFolder&)> make;
};

SheetFile example(const std::string& fileName)
{
    SheetFile file{{}, std::string(EXAMPLES_DIR) + "/" + fileName, {}};
    file.sheet = e2e::decodeWithImageMagick(file.argument, file.error);
    return file;
}

// folder and name relative to the temporary folder; the argument is the
// path as given, absolute or relative to the folder gridview.exe runs in.
SheetFile madeInCode(const TempFolder& temp, const std::string& name, const Sheet& sheet, bool relative,
                     const bmpwriter::BmpForm& form = {})
{
    SheetFile file{sheet, relative ? name : temp.file(name), {}};
    std::filesystem::create_directories(std::filesystem::path(temp.file(name)).parent_path());
    if (!e2e::writeSheet(temp.file(name), sheet, form)) file.error = "could not write " + name;
    return file;
}

const PageCase pageCases[] = {
    {"example_16x16_cells", [](const TempFolder&) { return example("dejavu-sans-mono-16x16.bmp"); }},
    {"example_10x10_cells", [](const TempFolder&) { return example("dejavu-sans-mono-10x10.bmp"); }},
    // The Load line shows the argument as typed: forward slashes stay.
    {"made_path_with_spaces",
     [](const TempFolder& temp) {
         return madeInCode(temp, "a folder/my sheet.bmp", e2e::patternSheet(8, 12, 1), false);
     }},
    // Backslashes are the folder separator here, and shown as typed.
    {"made_relative_path_with_backslash",
     [](const TempFolder& temp) {
         SheetFile file = madeInCode(temp, "sub/sheet.bmp", e2e::patternSheet(9, 11, 4), true);
         file.argument = "sub\\sheet.bmp";
         return file;
     }},
    // Cyrillic and CJK, in no ANSI code page together: the name still opens,
    // and its UTF-8 bytes take a cell each on the Load line.
    {"made_name_outside_the_ansi_code_page",
     [](const TempFolder& temp) {
         return madeInCode(temp, "\xD1\x88\xD1\x80\xD0\xB8\xD1\x84\xD1\x82 \xE6\x9D\xBF.bmp",
                           e2e::patternSheet(7, 9, 6), true);
     }},
    {"made_32_bit_with_varying_top_byte",
     [](const TempFolder& temp) {
         bmpwriter::BmpForm form;
         form.bitsPerPixel = 32;
         return madeInCode(temp, "sheet32.bmp", e2e::patternSheet(7, 9, 2, true), false, form);
     }},
    {"made_page_clipped_right_and_bottom",
     [](const TempFolder& temp) { return madeInCode(temp, "big.bmp", e2e::patternSheet(40, 100, 3), false); }},
};

class SpecimenPage : public WineOnDisplay, public testing::WithParamInterface<PageCase> {};

TEST_P(SpecimenPage, MatchesPageWorkedOutFromSheetThenEndsOnKey)
{
    const SheetFile file = GetParam().make(temp);
    ASSERT_TRUE(file.error.empty()) << file.error;
    Running running = launchOnPage(file.sheet, file.argument);
    ASSERT_NE(running.window, None);
    ASSERT_TRUE(server.pressChord({XK_Return}));
    expectCleanExit(running);
    EXPECT_EQ(running.child->standardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Sheets, SpecimenPage, testing::ValuesIn(pageCases),
                         [](const testing::TestParamInfo<PageCase>& info) { return info.param.name; });

// The client area is the X window Wine makes for it, once a window manager
// draws the frame.
TEST_F(WineOnDisplay, WindowIs640By480FixedInSizeAndTitledGridview)
{
    Running running = launchOnPage();
    ASSERT_NE(running.window, None);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(server.display(), running.window, &attributes));
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(server.display(), running.window, &hints, &supplied)) << "no WM_NORMAL_HINTS";
    ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize)) << "the size is not fixed";
    EXPECT_EQ(hints.min_width, 640);
    EXPECT_EQ(hints.min_height, 480);
    EXPECT_EQ(hints.max_width, 640);
    EXPECT_EQ(hints.max_height, 480);
    EXPECT_EQ(server.windowName(running.window), "gridview");
    ASSERT_TRUE(server.pressChord({XK_Return}));
    expectCleanExit(running);
}

// A FIFO as the sheet, held open for writing with nothing written, holds
// the program in its sheet load after the window opened and before anything
// is drawn. Letting go gives it an empty sheet: it draws nothing and waits.
TEST_F(WineOnDisplay, WindowIsBlackBeforeAnythingIsDrawn)
{
    const std::string fifo = temp.file("sheet-fifo.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    Running running;
    running.child = launchGridview({fifo}, server.displayName(), temp.root());
    running.window = waitForTitledWindow(server, "gridview");
    ASSERT_NE(running.window, None) << "no window; the program: "
                                    << xharness::describe(running.child->waitForExit(0ms));
    const Capture shot = server.captureWhen(
        running.window, e2e::screenWidth, e2e::screenHeight, [](const Capture& shot) { return e2e::allBlack(shot); },
        30s);
    EXPECT_TRUE(e2e::allBlack(shot)) << "the window was never all black";
    EXPECT_TRUE(running.child->running()) << "the program did not wait for the sheet";
    close(writer);
    ASSERT_TRUE(server.waitForFocus(running.window, 15s));
    ASSERT_TRUE(server.pressChord({XK_Return}));
    expectCleanExit(running);
}

}  // namespace
}  // namespace wine_e2e
