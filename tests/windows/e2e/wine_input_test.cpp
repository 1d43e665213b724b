// Which input ends gridview.exe's key wait, sent through XTest to its
// window under Wine, and the ways of closing it: the window's close (a
// WM_DELETE_WINDOW from the window manager), Alt+F4, Close on the system
// menu, and Ctrl+C in the console it was started from.
#include <csignal>
#include <functional>
#include <thread>

#include "key_inputs.h"
#include "wine_fixture.h"

namespace wine_e2e {
namespace {

using e2e::countingKeys;
using e2e::CountingKeys;

class CountingKey : public WineOnDisplay, public testing::WithParamInterface<CountingKeys> {};

TEST_P(CountingKey, EndsWaitWithStatus0)
{
    auto running = launchOnPage();
    ASSERT_NE(running.window, None);
    for (const auto& chord : GetParam().chords) ASSERT_TRUE(server.pressChord(chord)) << "a key is not in the keymap";
    expectCleanExit(running);
}

INSTANTIATE_TEST_SUITE_P(Keys, CountingKey, testing::ValuesIn(countingKeys),
                         [](const testing::TestParamInfo<CountingKeys>& info) { return info.param.name; });

using e2e::chord;
using e2e::click;
using e2e::IgnoredInput;

// F10 and Alt alone would enter the menu loop, and an Alt+letter would look
// for a menu; either would swallow the Return that follows.
const IgnoredInput ignoredInputs[] = {
    {"Shift_L", chord({XK_Shift_L})},
    {"Control_L", chord({XK_Control_L})},
    {"Alt_L", chord({XK_Alt_L})},
    {"Caps_Lock", chord({XK_Caps_Lock})},
    {"F10", chord({XK_F10})},
    {"alt_a", chord({XK_Alt_L, XK_a})},
    {"alt_F10", chord({XK_Alt_L, XK_F10})},
    {"left_click", click(Button1)},
};

class IgnoredKey : public WineOnDisplay, public testing::WithParamInterface<IgnoredInput> {};

TEST_P(IgnoredKey, LeavesProgramWaitingUntilReturn)
{
    auto running = launchOnPage();
    ASSERT_NE(running.window, None);
    GetParam().send(server, running.window);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(running.child->running())
        << "the program ended: " << xharness::describe(running.child->waitForExit(0ms));
    ASSERT_TRUE(server.waitForFocus(running.window, 15s));
    ASSERT_TRUE(server.pressChord({XK_Return}));
    expectCleanExit(running);
}

INSTANTIATE_TEST_SUITE_P(Input, IgnoredKey, testing::ValuesIn(ignoredInputs),
                         [](const testing::TestParamInfo<IgnoredInput>& info) { return info.param.name; });

// Wine reports AltGr as a key of its own, not as Ctrl+Alt as Windows does
// (the unit tests feed that one): AltGr alone is no key, AltGr with a letter
// types one.
TEST_F(WineOnDisplay, AltGrAloneIsNoKeyAndWithLetterEndsWait)
{
    if (!server.keycodeOf(XK_ISO_Level3_Shift) && !server.mapSpareKeycode(XK_ISO_Level3_Shift, Mod5MapIndex))
        GTEST_SKIP() << "the keymap has no ISO_Level3_Shift and no free keycode to put it on";
    auto running = launchOnPage();
    ASSERT_NE(running.window, None);
    ASSERT_TRUE(server.pressChord({XK_ISO_Level3_Shift}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(running.child->running()) << "AltGr alone ended the wait";
    ASSERT_TRUE(server.pressChord({XK_ISO_Level3_Shift, XK_a}));
    expectCleanExit(running);
}

struct CloseWay {
    const char* name;
    std::function<void(XServer&, Window, ChildProcess&)> close;
};

const CloseWay closeWays[] = {
    // What a window manager sends for the close button: Wine turns it into WM_CLOSE.
    {"delete_window_message", [](XServer& server, Window window, ChildProcess&) { server.sendDeleteWindow(window); }},
    {"alt_F4",
     [](XServer& server, Window, ChildProcess&) {
         ASSERT_TRUE(server.pressChord({XK_Alt_L, XK_F4}));
     }},
    // Alt+Space opens the system menu; C is its Close.
    {"system_menu_close",
     [](XServer& server, Window, ChildProcess&) {
         ASSERT_TRUE(server.pressChord({XK_Alt_L, XK_space}));
         std::this_thread::sleep_for(300ms);
         ASSERT_TRUE(server.pressChord({XK_c}));
     }},
    // Wine hands SIGINT to the program as the console's Ctrl+C.
    {"ctrl_c_in_console", [](XServer&, Window, ChildProcess& child) { child.signal(SIGINT); }},
};

class CloseRequest : public WineOnDisplay, public testing::WithParamInterface<CloseWay> {};

TEST_P(CloseRequest, EndsWaitWithStatus0)
{
    auto running = launchOnPage();
    ASSERT_NE(running.window, None);
    GetParam().close(server, running.window, *running.child);
    expectCleanExit(running);
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseRequest, testing::ValuesIn(closeWays),
                         [](const testing::TestParamInfo<CloseWay>& info) { return info.param.name; });

}  // namespace
}  // namespace wine_e2e
