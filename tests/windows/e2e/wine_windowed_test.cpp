// gridvieww.exe, the viewer built for the GUI subsystem, started as Explorer
// starts a program it opens a file with (`wine start`): no console appears,
// the page has the keyboard focus and its first key ends the program. What
// the console program writes to standard output and error is shown in a
// message box instead, found here through X by its owner and read with
// message_box_probe.exe; once it is dismissed the program ends with the
// console program's status. And the title, which comes from the
// executable's own file name.
// First: Xlib's None macro must come after GoogleTest's headers.
#include "wine_fixture.h"

#include <X11/Xutil.h>

#include <filesystem>
#include <functional>
#include <thread>

namespace wine_e2e {
namespace {

// A window whose WM_TRANSIENT_FOR is owner: a box the page owns.
auto ownedBy(Window owner)
{
    return [owner](Display* display, Window window) {
        Window transientFor = None;
        return XGetTransientForHint(display, window, &transientFor) && transientFor == owner;
    };
}

// A window with the class Wine gives the windows of program (its WM_CLASS,
// "conhost.exe" for a console).
auto ofProgram(const std::string& program)
{
    return [program](Display* display, Window window) {
        XClassHint hint{};
        if (!XGetClassHint(display, window, &hint)) return false;
        bool matches = hint.res_class && program == hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
        return matches;
    };
}

class Windowed : public WineOnDisplay {};

TEST_F(Windowed, StartedAsExplorerStartsItHasNoConsoleButTheFocusAndEndsOnItsFirstKey)
{
    const std::string path = temp.file("sheet.bmp");
    const Sheet sheet = e2e::patternSheet(8, 8, 7);
    ASSERT_TRUE(e2e::writeSheet(path, sheet));
    auto child = startWindowed({path}, server.displayName(), temp.root());
    Window window = waitForTitledWindow(server, "gridvieww");
    ASSERT_NE(window, None) << "no window; start: " << xharness::describe(child->waitForExit(0ms));
    const Capture want = e2e::expectedPage(sheet, path);
    const Capture got = server.captureWhen(
        window, e2e::screenWidth, e2e::screenHeight, [&](const Capture& shot) { return shot.pixels == want.pixels; },
        30s);
    ASSERT_EQ(e2e::differences(got, want), "");
    ASSERT_TRUE(server.waitForFocus(window, 15s)) << "the page never got the keyboard focus";
    EXPECT_EQ(server.findViewable(ofProgram("conhost.exe")), None) << "a console window came up";
    ASSERT_TRUE(server.pressChord({XK_Return}));
    auto status = child->waitForExitOrKill(30s);
    ASSERT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    EXPECT_TRUE(server.waitForWindowGone(window, 15s));
}

// In args, MISSING stands for a file that does not exist, NO_FOLDER for one
// in a folder that does not, and FOLDER for the test's folder. Wine's
// FormatMessage words the reasons as the rows give them.
struct WindowedFailure {
    const char* name;
    std::vector<std::string> args;
    bool ownedByPage;  // the window opens before the sheet is tried; the usage opens none
    std::function<bool(const std::string& text, const std::string& path)> textIsRight;
    int status;
};

bool isUsage(const std::string& text, const std::string&)
{
    return text.starts_with("Usage: ") && text.ends_with("gridvieww.exe INPUT_FONT.bmp") &&
           text.find('\n') == std::string::npos;
}

std::function<bool(const std::string&, const std::string&)> failedOpen(const std::string& reason)
{
    return [reason](const std::string& text, const std::string& path) {
        return text == "Error: Can not open file\n\n" + path + "\n" + reason;
    };
}

const WindowedFailure windowedFailures[] = {
    {"no_argument", {}, false, isUsage, 0},
    {"missing_file", {"MISSING"}, true, failedOpen("File not found."), 1},
    {"missing_folder", {"NO_FOLDER"}, true, failedOpen("Path not found."), 1},
    {"folder", {"FOLDER"}, true, failedOpen("The name is that of a folder, not of a file."), 1},
};

class WindowedFailures : public WineOnDisplay, public testing::WithParamInterface<WindowedFailure> {};

TEST_P(WindowedFailures, ShowAMessageBoxThenEndWithTheConsoleProgramsStatus)
{
    const WindowedFailure& row = GetParam();
    std::vector<std::string> args;
    std::string path;
    for (const std::string& arg : row.args) {
        path = arg == "MISSING"     ? temp.file("no-such-sheet.bmp")
               : arg == "NO_FOLDER" ? temp.file("no-such-folder/sheet.bmp")
                                    : temp.root();
        args.push_back(path);
    }
    auto child = startWindowed(args, server.displayName(), temp.root());
    Window page = None;
    Window box = None;
    if (row.ownedByPage) {
        page = waitForTitledWindow(server, "gridvieww");
        ASSERT_NE(page, None) << "no window; start: " << xharness::describe(child->waitForExit(0ms));
        box = server.waitForViewable(ownedBy(page));
    } else {
        box = waitForTitledWindow(server, "gridvieww");
        Window owner = None;
        EXPECT_FALSE(XGetTransientForHint(server.display(), box, &owner)) << "the usage opens no window to own it";
    }
    ASSERT_NE(box, None) << "no message box; start: " << xharness::describe(child->waitForExit(0ms));
    EXPECT_TRUE(child->running()) << "the program ended before its box was dismissed";

    const std::optional<MessageBoxText> shown = readMessageBox(server.displayName(), temp.root());
    ASSERT_TRUE(shown) << "message_box_probe.exe found no box";
    EXPECT_EQ(shown->caption, "gridvieww");
    EXPECT_EQ(shown->ownerCaption, row.ownedByPage ? "gridvieww" : "");
    EXPECT_TRUE(row.textIsRight(shown->text, path)) << shown->text;

    ASSERT_TRUE(server.waitForFocus(box, 15s)) << "the box does not have the keyboard focus";
    ASSERT_TRUE(server.pressChord({XK_Return}));
    auto status = child->waitForExitOrKill(30s);
    ASSERT_TRUE(status && status->exited && status->code == row.status) << xharness::describe(status);
    if (page != None) {
        EXPECT_TRUE(server.waitForWindowGone(page, 15s));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowedFailures, WindowedFailures, testing::ValuesIn(windowedFailures),
                         [](const testing::TestParamInfo<WindowedFailure>& info) { return info.param.name; });

// Started from cmd by a name without .exe, as a user types it: the title is
// the executable's own file name without .exe, dots and all.
struct NameCase {
    const char* name;
    const char* file;   // gridview.exe copied as
    const char* typed;  // what cmd is given
    const char* title;
};

const NameCase nameCases[] = {
    {"version_in_the_name", "gridview-0.1.0.exe", "gridview-0.1.0", "gridview-0.1.0"},
    {"two_dots", "gv.v2.exe", "gv.v2", "gv.v2"},
    {"typed_with_exe", "gv.v2.exe", "gv.v2.exe", "gv.v2"},
};

class ExecutableName : public WineOnDisplay, public testing::WithParamInterface<NameCase> {};

TEST_P(ExecutableName, TitlesTheWindow)
{
    const NameCase& row = GetParam();
    std::filesystem::copy_file(gridviewExe(), temp.file(row.file));
    const std::string sheet = temp.file("sheet.bmp");
    ASSERT_TRUE(e2e::writeSheet(sheet, e2e::patternSheet(2, 2, 3)));
    auto child = launchWindows({"cmd", "/c", row.typed, sheet}, server.displayName(), temp.root());
    Window window = waitForTitledWindow(server, row.title);
    ASSERT_NE(window, None) << "no window titled " << row.title
                            << "; cmd: " << xharness::describe(child->waitForExit(0ms));
    ASSERT_TRUE(server.waitForFocus(window, 15s));
    ASSERT_TRUE(server.pressChord({XK_Return}));
    auto status = child->waitForExitOrKill(30s);
    ASSERT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
}

INSTANTIATE_TEST_SUITE_P(Names, ExecutableName, testing::ValuesIn(nameCases),
                         [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

}  // namespace
}  // namespace wine_e2e
