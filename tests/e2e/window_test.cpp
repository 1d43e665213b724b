// The window itself: its size, title, first colour and focus, and the ways
// besides a key that end the program.
// First: Xlib's None macro must come after GoogleTest's headers.
#include "viewer_fixture.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace e2e {
namespace {

using e2e::PrintTo;

class ViewerWindow : public OnDisplayWith<Build> {
protected:
    std::string makeFifo()
    {
        std::string path = temp.file("sheet-fifo.bmp");
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << "mkfifo " << path;
        return path;
    }
};

TEST_P(ViewerWindow, IsExactly640By480AndFixedInSize)
{
    auto running = launchOnPage(GetParam());
    ASSERT_NE(running.window, None);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(server.display(), running.window, &attributes));
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(server.display(), running.window, &hints, &supplied)) << "no WM_NORMAL_HINTS";
    ASSERT_TRUE(hints.flags & PMinSize) << "no minimum size in WM_NORMAL_HINTS";
    ASSERT_TRUE(hints.flags & PMaxSize) << "no maximum size in WM_NORMAL_HINTS";
    EXPECT_EQ(hints.min_width, 640);
    EXPECT_EQ(hints.min_height, 480);
    EXPECT_EQ(hints.max_width, 640);
    EXPECT_EQ(hints.max_height, 480);

    ASSERT_TRUE(server.pressChord({XK_Return}));
    expectCleanExit(running);
}

TEST_P(ViewerWindow, IsTitledWithExecutableNameWithoutFolderOrExtension)
{
    const std::string copy = temp.file("my.viewer");
    std::filesystem::copy_file(GetParam().path, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    // The back ends are modules the viewer finds beside itself.
    for (const char* module : {"gridview-x11.so", "gridview-sdl.so"})
        std::filesystem::copy_file(std::filesystem::path(GetParam().path).parent_path() / module, temp.file(module));
    auto running = launchOnPage(GetParam(), copy);
    ASSERT_NE(running.window, None);
    EXPECT_EQ(server.windowName(running.window), "my");
    if (auto netName = server.netWindowName(running.window)) {
        EXPECT_EQ(*netName, "my") << "_NET_WM_NAME";
    }
    ASSERT_TRUE(server.pressChord({XK_Return}));
    expectCleanExit(running);
}

// Started through a link, it is titled with the link's name: the name it
// was invoked by.
TEST_P(ViewerWindow, IsTitledWithTheNameItWasInvokedBy)
{
    const std::string link = temp.file("fontview");
    std::filesystem::create_symlink(GetParam().path, link);
    auto running = launchOnPage(GetParam(), link);
    ASSERT_NE(running.window, None);
    EXPECT_EQ(server.windowName(running.window), "fontview");
    ASSERT_TRUE(server.pressChord({XK_Return}));
    expectCleanExit(running);
}

TEST_P(ViewerWindow, IsBlackBeforeAnythingIsDrawn)
{
    const std::string fifo = makeFifo();
    HeldFifo held(fifo);
    ASSERT_TRUE(held.ok());
    auto child = launch(GetParam(), {fifo});
    const Window window = server.waitForWindow(15s);
    ASSERT_NE(window, None) << "no window; the program: " << xharness::describe(child->waitForExit(0ms));
    // The root is white, so a window that leaves its background undrawn shows.
    const Capture shot = server.captureWhen(window, screenWidth, screenHeight, allBlack, 10s);
    EXPECT_TRUE(allBlack(shot)) << differences(
        shot, Capture{screenWidth, screenHeight, std::vector<std::uint32_t>(shot.pixels.size(), 0)});
    EXPECT_TRUE(child->running()) << "the program should still be reading the FIFO";
    child->signal(SIGKILL);
    EXPECT_TRUE(child->waitForExit(5s));
}

// A FIFO nobody writes to opens without waiting and reads as empty: the
// page is blank, the window has the focus and the program waits for its
// key like any other.
TEST_P(ViewerWindow, UnwrittenFifoGivesAFocusedBlankPageThatWaitsForItsKey)
{
    auto child = launch(GetParam(), {makeFifo()});
    const Window window = server.waitForWindow(15s);
    ASSERT_NE(window, None);
    EXPECT_TRUE(server.waitForFocus(window, 5s)) << "XGetInputFocus is neither the window nor inside it";
    const Capture shot = server.captureWhen(window, screenWidth, screenHeight, allBlack, 10s);
    EXPECT_TRUE(allBlack(shot)) << "the page of an empty sheet is blank";
    EXPECT_FALSE(child->waitForExit(300ms)) << "the program must wait for its key";
    ASSERT_TRUE(server.pressChord({XK_Return}));
    Running running{std::move(child), window};
    expectCleanExit(running);
}

// The key is pressed while the program is still loading its sheet, long
// before its key wait begins; the wait must then return at once.
TEST_P(ViewerWindow, KeyPressedBeforeWaitBeginsCounts)
{
    const std::string fifo = makeFifo();
    HeldFifo held(fifo);
    ASSERT_TRUE(held.ok());
    auto child = launch(GetParam(), {fifo});
    const Window window = server.waitForWindow(15s);
    ASSERT_NE(window, None);
    ASSERT_TRUE(server.waitForFocus(window, 5s));
    ASSERT_TRUE(server.pressChord({XK_a}));
    // Only so the key has surely reached the window before the program moves on.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(child->running()) << "a key must not end the program before its wait";
    held.release();
    Running running{std::move(child), window};
    expectCleanExit(running);
}

TEST_P(ViewerWindow, CloseRequestEndsWithStatus0)
{
    auto running = launchOnPage(GetParam());
    ASSERT_NE(running.window, None);
    EXPECT_TRUE(server.acceptsDeleteWindow(running.window)) << "WM_PROTOCOLS lacks WM_DELETE_WINDOW";
    server.sendDeleteWindow(running.window);
    expectCleanExit(running);
}

// Ctrl+C in the terminal, a polite kill and a hang-up are close requests.
TEST_P(ViewerWindow, CloseSignalsEndWithStatus0LikeCloseRequest)
{
    for (int closeSignal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(closeSignal));
        auto running = launchOnPage(GetParam());
        ASSERT_NE(running.window, None);
        running.child->signal(closeSignal);
        expectCleanExit(running);
    }
}

// " " is an argument, not an empty one: the window opens, then the file
// called " " cannot be opened (the program runs in an empty folder).
TEST_P(ViewerWindow, SingleSpacePathOpensWindowThenFailsToOpen)
{
    server.watchForNewWindows();
    auto child = launch(GetParam(), {" "});
    auto status = child->waitForExitOrKill(15s);
    ASSERT_TRUE(status && status->exited && status->code == 1) << xharness::describe(status);
    EXPECT_EQ(child->standardError(), "Error: Can not open file\n");
    EXPECT_EQ(child->standardOutput(), "");
    EXPECT_GE(server.newWindowCount(), 1) << "no window was opened before the failure";
}

// A waiting viewer sleeps: a loose bound, far above an idle process and far
// below one that polls or redraws.
TEST_P(ViewerWindow, WaitingForKeyUsesLittleCpu)
{
    auto running = launchOnPage(GetParam());
    ASSERT_NE(running.window, None);
    auto before = running.child->cpuTicks();
    std::this_thread::sleep_for(5s);
    auto after = running.child->cpuTicks();
    ASSERT_TRUE(before && after) << "cannot read /proc/" << running.child->pid() << "/stat";
    const double milliseconds = static_cast<double>(*after - *before) * 1000.0 / sysconf(_SC_CLK_TCK);
    EXPECT_LT(milliseconds, 100.0) << "CPU time over 5 s of waiting";
    ASSERT_TRUE(server.pressChord({XK_Return}));
    expectCleanExit(running);
}

// A window manager may impose any size, larger or smaller, and the window
// may be unmapped and mapped again: the page stays exact where the window
// shows it, and a window larger than the page is black beyond it.
TEST_P(ViewerWindow, KeepsItsPageAtAnySizeAfterReexposure)
{
    auto running = launchOnPage(GetParam());
    ASSERT_NE(running.window, None);
    const Capture page = expectedPage(patternSheet(8, 8, 7), temp.file("sheet.bmp"));
    struct Size {
        int width, height;
    };
    for (Size size : {Size{1000, 700}, Size{400, 300}, Size{640, 480}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        Display* display = server.display();
        XMoveResizeWindow(display, running.window, 0, 0, static_cast<unsigned>(size.width),
                          static_cast<unsigned>(size.height));
        XUnmapWindow(display, running.window);
        XSync(display, False);
        XMapWindow(display, running.window);
        XSync(display, False);
        Capture want{size.width, size.height, {}};
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                want.pixels.push_back(x < screenWidth && y < screenHeight ? page.at(x, y) : 0);
        const Capture got = server.captureWhen(
            running.window, size.width, size.height, [&](const Capture& shot) { return shot.pixels == want.pixels; },
            10s);
        EXPECT_EQ(differences(got, want), "");
        EXPECT_TRUE(running.child->running()) << "ended: " << xharness::describe(running.child->waitForExit(0ms));
    }
    server.sendDeleteWindow(running.window);
    expectCleanExit(running);
}

INSTANTIATE_TEST_SUITE_P(Builds, ViewerWindow, testing::ValuesIn(viewerBuilds), buildName);

// The native X11 window on a server of the row's own making: a screen of
// some depth and default visual class, resources given with xrdb, a HiDPI
// setting in the environment.
struct ServerCase {
    const char* name;
    std::string screen;                  // Xvfb's WxHxDEPTH
    std::vector<std::string> arguments;  // more of Xvfb's options
    const char* resources;               // for xrdb; nullptr: none
    std::vector<std::string> environment;
    std::uint32_t keptBits;  // of each 0xRRGGBB pixel, the bits the visual keeps
    int scale;               // each page pixel a scale x scale block
};

std::string serverCaseName(const testing::TestParamInfo<ServerCase>& info) { return testName(info.param.name); }

class NativeWindowOn : public testing::TestWithParam<ServerCase> {
protected:
    // The page of sheet at path as the row's server shows it.
    Capture pageAsShown(const Sheet& sheet, const std::string& path) const
    {
        const ServerCase& row = GetParam();
        const Capture page = expectedPage(sheet, path);
        Capture shown{screenWidth * row.scale, screenHeight * row.scale, {}};
        shown.pixels.reserve(static_cast<std::size_t>(shown.width) * shown.height);
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x)
                shown.pixels.push_back(page.at(x / row.scale, y / row.scale) & row.keptBits);
        return shown;
    }
};

TEST_P(NativeWindowOn, ShowsTheExactPageAndEndsOnAKey)
{
    const ServerCase& row = GetParam();
    XServer server({row.screen}, row.arguments);
    ASSERT_TRUE(server.ok()) << server.error();
    TempFolder temp;
    ASSERT_FALSE(temp.root().empty());
    if (row.resources) {
        const std::string resources = temp.file("resources");
        std::ofstream(resources) << row.resources;
        ASSERT_EQ(server.runClient({"xrdb", "-nocpp", "-merge", resources}), "");
    }
    const std::string path = temp.file("sheet.bmp");
    const Sheet sheet = patternSheet(8, 8, 11);
    ASSERT_TRUE(writeSheet(path, sheet));
    const Capture want = pageAsShown(sheet, path);

    // The native back end alone: SDL would show these pages too.
    std::vector<std::string> env = environmentFor(server.displayName(), Build{"x11", GRIDVIEW_PATH, "x11"});
    env.insert(env.end(), row.environment.begin(), row.environment.end());
    ChildProcess child({GRIDVIEW_PATH, {GRIDVIEW_PATH, path}, env, -1, temp.root()});
    const Window window = server.waitForWindow(15s);
    ASSERT_NE(window, None) << xharness::describe(child.waitForExit(0ms)) << "; stderr: " << child.standardError();
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(server.display(), window, &attributes));
    EXPECT_EQ(attributes.width, want.width);
    EXPECT_EQ(attributes.height, want.height);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(server.display(), window, &hints, &supplied));
    EXPECT_EQ(hints.min_width, want.width);
    EXPECT_EQ(hints.max_height, want.height);

    const Capture got = server.captureWhen(
        window, want.width, want.height, [&](const Capture& shot) { return shot.pixels == want.pixels; }, 15s,
        XServer::Channels::topBits);
    EXPECT_EQ(differences(got, want), "");
    ASSERT_TRUE(server.waitForFocus(window, 5s));
    ASSERT_TRUE(server.pressChord({XK_Return}));
    auto status = child.waitForExitOrKill(10s);
    EXPECT_TRUE(status && status->exited && status->code == 0)
        << xharness::describe(status) << "; stderr: " << child.standardError();
}

// A default visual that is not TrueColor (DirectColor, -cc 5) leaves the
// screen's TrueColor visual of its depth, which shows the page as exactly
// as its channels allow: the top 5 or 6 bits of each at depths 15 and 16.
const ServerCase visualCases[] = {
    {"depth16_directcolor_default", "1024x768x16", {"-cc", "5"}, nullptr, {}, 0xF8FCF8, 1},
    {"depth15_directcolor_default", "1024x768x15", {"-cc", "5"}, nullptr, {}, 0xF8F8F8, 1},
    {"depth24_directcolor_default", "1024x768x24", {"-cc", "5"}, nullptr, {}, 0xFFFFFF, 1},
    {"depth30_directcolor_default", "1024x768x30", {"-cc", "5"}, nullptr, {}, 0xFFFFFF, 1},
    {"depth16_truecolor_default", "1024x768x16", {}, nullptr, {}, 0xF8FCF8, 1},
    {"depth30_truecolor_default", "1024x768x30", {}, nullptr, {}, 0xFFFFFF, 1},
};

INSTANTIATE_TEST_SUITE_P(Visuals, NativeWindowOn, testing::ValuesIn(visualCases), serverCaseName);

// A HiDPI desktop's integer scale: GDK_SCALE when set, else the Xft.dpi
// resource at 96 a step, rounded down; never more than the screen holds.
const ServerCase scaleCases[] = {
    {"gdk_scale_2", "2048x1536x24", {}, nullptr, {"GDK_SCALE=2"}, 0xFFFFFF, 2},
    {"xft_dpi_192", "2048x1536x24", {}, "Xft.dpi: 192\n", {}, 0xFFFFFF, 2},
    {"xft_dpi_144_rounds_down", "2048x1536x24", {}, "Xft.dpi: 144\n", {}, 0xFFFFFF, 1},
    {"xft_dpi_288_among_other_resources", "2048x1536x24", {}, "Xcursor.size:\t48\nXft.dpi:\t288\n", {}, 0xFFFFFF, 3},
    {"gdk_scale_before_xft_dpi", "2048x1536x24", {}, "Xft.dpi: 192\n", {"GDK_SCALE=1"}, 0xFFFFFF, 1},
    {"gdk_scale_not_a_number", "2048x1536x24", {}, nullptr, {"GDK_SCALE=2x"}, 0xFFFFFF, 1},
    {"gdk_scale_3_cut_to_the_screen", "1400x1050x24", {}, nullptr, {"GDK_SCALE=3"}, 0xFFFFFF, 2},
    {"gdk_scale_2_at_depth_16", "2048x1536x16", {"-cc", "5"}, nullptr, {"GDK_SCALE=2"}, 0xF8FCF8, 2},
};

INSTANTIATE_TEST_SUITE_P(Scales, NativeWindowOn, testing::ValuesIn(scaleCases), serverCaseName);

}  // namespace
}  // namespace e2e
