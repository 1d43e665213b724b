// gridview's native Wayland back end under a real compositor: weston on the
// test's own Xvfb (a seat, fed keys through XTest) and weston headless (no
// seat). The page is found in weston's own screenshot and compared pixel for
// pixel with the page worked out from the sheet.
#include "key_inputs.h"
#include "weston_harness.h"

// After GoogleTest, whose names Xlib's macros would clash with.
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace wayland {
namespace {

using namespace std::chrono_literals;
using e2e::PrintTo;
using xharness::XServer;

using Clock = std::chrono::steady_clock;

// What a test needs: an Xvfb big enough for the output, weston on it, a
// sheet and the page it must give.
class OnWeston : public testing::Test {
protected:
    // layout, when given, is set on the Xvfb with setxkbmap before weston
    // starts: weston's X11 back end takes the server's keymap.
    void start(const WestonOptions& options, const char* layout = nullptr)
    {
        const std::string size = std::to_string(options.width * options.scale + 64) + "x" +
                                 std::to_string(options.height * options.scale + 64) + "x24";
        server = std::make_unique<XServer>(std::vector<std::string>{size});
        ASSERT_TRUE(server->ok()) << server->error();
        if (layout) ASSERT_EQ(server->runClient({"setxkbmap", layout}), "");
        compositor = std::make_unique<Weston>(options, server->displayName());
        ASSERT_TRUE(compositor->ok()) << compositor->error();
        // The pointer on the shell's panel at the output's top edge, where
        // no window goes, so weston's cursor is never drawn over the page.
        if (options.backend == "x11") {
            ASSERT_NE(server->waitForWindow(10s), None) << "weston's output window never appeared";
            // weston's X11 back end moves its pointer by the distance the X
            // pointer moved since it entered the output window, so the X
            // pointer leaves the window first (to the Xvfb's margin) and
            // enters it again, where weston takes its place as it is.
            moveTo(options.width * options.scale + 32, options.height * options.scale + 32);
            moveTo(options.width * options.scale / 2, 1);
            focusCompositor();
        }
        scale = options.scale;
        ASSERT_FALSE(temp.root().empty());
        path = temp.file("sheet.bmp");
        sheet = e2e::patternSheet(8, 8, 11);
        ASSERT_TRUE(e2e::writeSheet(path, sheet));
        want = e2e::expectedPage(sheet, path);
    }

    std::unique_ptr<ChildProcess> launch(std::vector<std::string> extraEnvironment = {})
    {
        std::vector<std::string> env = compositor->clientEnvironment();
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        auto child = std::make_unique<ChildProcess>(
            ChildProcess::Options{GRIDVIEW_PATH, {GRIDVIEW_PATH, path}, env, -1, temp.root()});
        EXPECT_TRUE(child->started());
        return child;
    }

    // Screenshots until the page shows exactly; where it shows.
    std::optional<Place> waitForPage(ChildProcess& child)
    {
        std::string why;
        auto place = wayland::waitForPage(
            child, want, scale, [&](std::string& failure) { return compositor->screenshot(failure); }, why);
        if (!place) ADD_FAILURE() << why;
        return place;
    }

    // Weston's output window on the Xvfb, with the keyboard focus, so
    // XTest's keys reach the compositor.
    void focusCompositor()
    {
        Window output = server->waitForWindow(10s);
        ASSERT_NE(output, None) << "weston's output window never appeared";
        server->setInputFocus(output);
    }

    // A click at a point of the output, in output pixels; weston's window
    // sits at the Xvfb's top-left corner.
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(server->display(), -1, x, y, CurrentTime);
        XSync(server->display(), False);
        std::this_thread::sleep_for(100ms);
    }

    void clickAt(int x, int y)
    {
        moveTo(x - 8, y + 8);
        moveTo(x, y);
        server->clickButton(Button1);
    }

    static void expectStatus0(ChildProcess& child)
    {
        auto status = child.waitForExitOrKill(15s);
        EXPECT_TRUE(status && status->exited && status->code == 0)
            << xharness::describe(status) << "; stderr: " << child.standardError();
    }

    std::unique_ptr<XServer> server;
    std::unique_ptr<Weston> compositor;
    e2e::TempFolder temp;
    std::string path;
    e2e::Sheet sheet;
    Capture want;
    int scale = 1;
};

class PageOnWeston : public OnWeston, public testing::WithParamInterface<int> {};

// At scale 2 every pixel of the page is a 2 x 2 block of the output: the
// buffer is drawn at twice the size, not blown up by the compositor.
TEST_P(PageOnWeston, ShowsExactPageAndSaysNothing)
{
    WestonOptions options;
    options.scale = GetParam();
    start(options);
    auto child = launch();
    auto place = waitForPage(*child);
    ASSERT_TRUE(place);
    ASSERT_TRUE(server->pressChord({XK_Return}));
    expectStatus0(*child);
    EXPECT_EQ(child->standardError(), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, PageOnWeston, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) { return "scale_" + std::to_string(info.param); });

struct KeyRow {
    const char* name;
    xharness::Chord chord;
    bool ends;
};

const KeyRow keyRows[] = {
    {"Return", {XK_Return}, true},          {"a", {XK_a}, true},
    {"ctrl_c", {XK_Control_L, XK_c}, true}, {"F1", {XK_F1}, true},
    {"Shift_L", {XK_Shift_L}, false},       {"F10", {XK_F10}, false},
    {"alt_x", {XK_Alt_L, XK_x}, false},
};

class KeyOnWeston : public OnWeston, public testing::WithParamInterface<KeyRow> {};

// Keys go from XTest to weston's X window, through weston's seat to
// gridview's wl_keyboard; those that do not count leave it waiting until
// Return.
TEST_P(KeyOnWeston, EndsWaitOnlyWhenItCounts)
{
    start({});
    auto child = launch();
    ASSERT_TRUE(waitForPage(*child));
    ASSERT_TRUE(server->pressChord(GetParam().chord));
    if (!GetParam().ends) {
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(child->running()) << "ended: " << xharness::describe(child->waitForExit(0ms));
        ASSERT_TRUE(server->pressChord({XK_Return}));
    }
    expectStatus0(*child);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyOnWeston, testing::ValuesIn(keyRows),
                         [](const testing::TestParamInfo<KeyRow>& info) { return std::string(info.param.name); });

class LayoutOnWeston : public OnWeston, public testing::WithParamInterface<e2e::LayoutKeys> {};

// The same layouts as the X11 key tests, through weston's seat to the
// native back end's xkbcommon keymap: dead keys, AltGr and a layout's own
// letters count; Alt with a letter and F10 do not.
TEST_P(LayoutOnWeston, EndsWaitAsItsKeysymSays)
{
    const e2e::LayoutKeys& keys = GetParam();
    start({}, keys.layout);
    ASSERT_EQ(server->keysymOf(keys.keys.back(), keys.level), keys.keysym) << "the layout is not the one the row means";
    auto child = launch();
    ASSERT_TRUE(waitForPage(*child));
    server->pressKeycodes(keys.keys);
    if (!keys.endsWait) {
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(child->running()) << "ended: " << xharness::describe(child->waitForExit(0ms));
        server->pressKeycodes({e2e::returnKey});
    }
    expectStatus0(*child);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutOnWeston, testing::ValuesIn(e2e::layoutKeys),
                         [](const testing::TestParamInfo<e2e::LayoutKeys>& info) {
                             return std::string(info.param.name);
                         });

class CloseOnWeston : public OnWeston, public testing::WithParamInterface<int> {};

// The title bar libdecor draws holds the close button at its right end,
// half a title bar above the page's top edge; at scale n every length of
// it is n times as long on the output.
TEST_P(CloseOnWeston, CloseButtonEndsWait)
{
    WestonOptions options;
    options.scale = GetParam();
    start(options);
    auto child = launch();
    ASSERT_TRUE(waitForPage(*child));
    // The page is looked for again before each click, in case the shell
    // moved the window since; libdecor acts on a click only once the
    // pointer's motion onto the button has reached it, which a loaded
    // machine may delay past the click, so it is tried a few times.
    for (int attempt = 0; attempt < 5 && child->running(); ++attempt) {
        auto place = waitForPage(*child);
        ASSERT_TRUE(place);
        clickAt(place->x + (want.width - 12) * scale, place->y - 12 * scale);
        child->waitForExit(3s);
    }
    expectStatus0(*child);
}

INSTANTIATE_TEST_SUITE_P(Scales, CloseOnWeston, testing::Values(1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) { return "scale_" + std::to_string(info.param); });

// Nothing to do means no CPU at all: the window thread sleeps in poll().
TEST_F(OnWeston, WaitingCostsNoCpu)
{
    start({});
    auto child = launch();
    ASSERT_TRUE(waitForPage(*child));
    // Let the last configure and buffer release arrive first.
    std::this_thread::sleep_for(500ms);
    auto before = child->cpuTicks();
    std::this_thread::sleep_for(3s);
    auto after = child->cpuTicks();
    ASSERT_TRUE(before && after);
    EXPECT_EQ(*after - *before, 0) << "clock ticks used while waiting";
    child->signal(SIGKILL);
}

// Without a libdecor plugin the window goes without decorations and
// libdecor is not asked, so nothing is said on standard error.
TEST_F(OnWeston, WithoutDecorationPluginShowsPageQuietly)
{
    start({});
    e2e::TempFolder noPlugins;
    auto child = launch({"LIBDECOR_PLUGIN_DIR=" + noPlugins.root()});
    ASSERT_TRUE(waitForPage(*child));
    ASSERT_TRUE(server->pressChord({XK_Return}));
    expectStatus0(*child);
    EXPECT_EQ(child->standardError(), "");
}

// weston headless has no seat: no keys, but the page shows; the compositor
// going away counts as a close.
TEST_F(OnWeston, HeadlessWithoutSeatShowsPageAndCompositorGoneIsClose)
{
    WestonOptions options;
    options.backend = "headless";
    start(options);
    auto child = launch();
    ASSERT_TRUE(waitForPage(*child));
    ASSERT_TRUE(child->running());
    compositor->stop();
    expectStatus0(*child);
}

// Compositors SDL 2.26's Wayland driver crashes on: one without xdg-shell
// (weston's fullscreen shell) and one without a seat (weston headless). The
// SDL back end asks the compositor first and says why it declines, so the
// run goes on without a screen: one line on standard error, status 0.
struct UnservedRow {
    const char* name;
    std::string shell;
    const char* backend;
    std::vector<std::string> extraEnvironment;
    std::vector<std::string> reasons;  // each somewhere in the no-window line
};

const UnservedRow unservedRows[] = {
    {"fullscreen_shell",
     "fullscreen-shell.so",
     "headless",
     {},
     {"wayland: ", "xdg-shell", "sdl: the Wayland compositor offers no xdg-shell window"}},
    {"fullscreen_shell_sdl_only",
     "fullscreen-shell.so",
     "headless",
     {"GRIDVIEW_BACKEND=sdl"},
     {"sdl: the Wayland compositor offers no xdg-shell window; sdl: "}},
    {"fullscreen_shell_wayland_named",
     "fullscreen-shell.so",
     "headless",
     {"GRIDVIEW_BACKEND=sdl", "SDL_VIDEODRIVER=wayland"},
     {"sdl: the Wayland compositor offers no xdg-shell window; sdl: no video driver that shows a window"}},
    {"no_seat_sdl_only", "", "headless", {"GRIDVIEW_BACKEND=sdl"}, {"sdl: the Wayland compositor has no seat"}},
};

class UnservedByWeston : public OnWeston, public testing::WithParamInterface<UnservedRow> {};

TEST_P(UnservedByWeston, RunsWithoutAScreenAndSaysWhy)
{
    const UnservedRow& row = GetParam();
    WestonOptions options;
    options.backend = row.backend;
    options.shell = row.shell;
    start(options);
    std::vector<std::string> env = compositor->clientEnvironment();
    env.insert(env.end(), row.extraEnvironment.begin(), row.extraEnvironment.end());
    ChildProcess child({GRIDVIEW_PATH, {GRIDVIEW_PATH, path}, env, -1, temp.root()});
    expectStatus0(child);
    const std::string said = child.standardError();
    EXPECT_TRUE(said.starts_with("gridview: no window (")) << said;
    EXPECT_TRUE(said.ends_with("); running without a screen\n")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    for (const std::string& reason : row.reasons) EXPECT_NE(said.find(reason), std::string::npos) << said;
    EXPECT_TRUE(compositor->running()) << "the compositor went down";
}

INSTANTIATE_TEST_SUITE_P(Compositors, UnservedByWeston, testing::ValuesIn(unservedRows),
                         [](const testing::TestParamInfo<UnservedRow>& info) { return std::string(info.param.name); });

// A name longer than a Wayland request can carry (4096 bytes) as the
// window's title broke the connection, and SDL crashed on it: the title is
// cut, and the page shows, natively and through SDL's Wayland driver.
// SDL on Wayland unloads its GL driver before the leak checker looks, which
// can then no longer tell whose the driver's memory was: that child does not
// check for leaks.
struct LongNameRow {
    const char* name;
    std::vector<std::string> extraEnvironment;
    bool leaksUnchecked;
};
const LongNameRow longNameRows[] = {{"native", {}, false}, {"sdl", {"GRIDVIEW_BACKEND=sdl"}, true}};

class LongNameOnWeston : public OnWeston, public testing::WithParamInterface<LongNameRow> {};

TEST_P(LongNameOnWeston, ShowsThePage)
{
    start({});
    const std::string longName(5000, 'g');
    std::vector<std::string> env = compositor->clientEnvironment();
    env.insert(env.end(), GetParam().extraEnvironment.begin(), GetParam().extraEnvironment.end());
    if (GetParam().leaksUnchecked) {
        std::erase_if(env, [](const std::string& entry) { return entry.starts_with("ASAN_OPTIONS="); });
        const char* options = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=0");
    }
    ChildProcess child({GRIDVIEW_PATH, {longName, path}, env, -1, temp.root()});
    ASSERT_TRUE(waitForPage(child));
    ASSERT_TRUE(server->pressChord({XK_Return}));
    expectStatus0(child);
    EXPECT_EQ(child.standardError().find("too big"), std::string::npos) << child.standardError();
}

INSTANTIATE_TEST_SUITE_P(Backends, LongNameOnWeston, testing::ValuesIn(longNameRows),
                         [](const testing::TestParamInfo<LongNameRow>& info) { return std::string(info.param.name); });

// The compositor killed while the window is being set up, at each moment of
// it: the Wayland back end's open fails (the run goes on without a screen)
// or the window counts as closed; either way no signal ends the program and
// it ends with status 0.
TEST_F(OnWeston, CompositorKilledDuringSetUpIsFailedOpenOrClose)
{
    WestonOptions options;
    options.backend = "headless";
    start(options);
    compositor.reset();
    for (int delay : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 15, 20, 30, 50}) {
        Weston doomed(options, "");
        ASSERT_TRUE(doomed.ok()) << doomed.error();
        std::this_thread::sleep_for(200ms);  // the shell up, as a client would find it
        std::vector<std::string> env = doomed.clientEnvironment();
        env.push_back("GRIDVIEW_BACKEND=wayland");
        ChildProcess child({GRIDVIEW_PATH, {GRIDVIEW_PATH, path}, env, -1, temp.root()});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        doomed.kill();
        // Either way it ends by itself: a lost window is a close, and without
        // a screen the key wait ends at the end of standard input.
        auto status = child.waitForExitOrKill(15s);
        EXPECT_TRUE(status && status->exited && status->code == 0)
            << "killed " << delay << " ms after the start: " << xharness::describe(status)
            << "; stderr: " << child.standardError();
    }
}

// A file size limit below the buffer's size: the buffer's memfd cannot be
// sized, which is a failed open of the Wayland back end with its reason.
TEST_F(OnWeston, BufferThatCannotBeSizedIsFailedOpen)
{
    WestonOptions options;
    options.backend = "headless";
    start(options);
    std::vector<std::string> env = compositor->clientEnvironment();
    env.push_back("GRIDVIEW_BACKEND=wayland");
    const std::string limit = xharness::findProgram("prlimit");
    ChildProcess child({limit, {limit, "--fsize=1000000", GRIDVIEW_PATH, path}, env, -1, temp.root()});
    const std::string expected = "gridview: no window (wayland: cannot make a 640 x 480 buffer (File too large)); "
                                 "running without a screen\n";
    // Without a screen the key wait ends at the end of standard input.
    auto status = child.waitForExitOrKill(15s);
    EXPECT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    EXPECT_EQ(child.standardError(), expected);
}

// The same limit in the usual order, on a compositor with a seat: SDL's
// Wayland driver, next in turn, would crash on the buffer it cannot size,
// so it is left out with its reason too.
TEST_F(OnWeston, BufferThatCannotBeSizedSparesSdlToo)
{
    start({});
    const std::string limit = xharness::findProgram("prlimit");
    ChildProcess child(
        {limit, {limit, "--fsize=1000000", GRIDVIEW_PATH, path}, compositor->clientEnvironment(), -1, temp.root()});
    auto status = child.waitForExitOrKill(15s);
    EXPECT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    const std::string said = child.standardError();
    EXPECT_NE(said.find("wayland: cannot make a 640 x 480 buffer (File too large)"), std::string::npos) << said;
    EXPECT_NE(said.find("sdl: the file size limit of 976 KB is too small for SDL's Wayland buffers"), std::string::npos)
        << said;
}

}  // namespace
}  // namespace wayland
