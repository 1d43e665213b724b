// Which input ends the key wait, sent through XTest to the viewer's window.
#include <thread>

#include "key_inputs.h"
#include "viewer_fixture.h"

namespace e2e {
namespace {

using e2e::PrintTo;

class CountingKey : public OnDisplayWith<std::tuple<Build, CountingKeys>> {};

TEST_P(CountingKey, EndsWaitWithStatus0)
{
    const auto& [build, keys] = GetParam();
    auto running = launchOnPage(build);
    ASSERT_NE(running.window, None);
    for (const auto& chord : keys.chords) ASSERT_TRUE(server.pressChord(chord)) << "a key is not in the keymap";
    expectCleanExit(running);
}

INSTANTIATE_TEST_SUITE_P(Keys, CountingKey,
                         testing::Combine(testing::ValuesIn(viewerBuilds), testing::ValuesIn(countingKeys)),
                         buildAndRowName<CountingKeys>);

// Returns a sender that takes the focus from the window and gives it back. toRoot is captured by
// copy, since the table keeps the sender and calls it after this function has returned. With None
// as the focus, X discards keyboard events until a focus is set again.
std::function<void(XServer&, Window)> focusAwayAndBack(bool toRoot)
{
    return [toRoot](XServer& server, Window window) {
        server.setInputFocus(toRoot ? server.root() : None);
        // Gives the program time to handle the loss of focus before the return follows.
        std::this_thread::sleep_for(100ms);
        server.setInputFocus(window);
    };
}

const IgnoredInput ignoredInputs[] = {
    {"Shift_L", chord({XK_Shift_L})},
    {"Control_L", chord({XK_Control_L})},
    {"Alt_L", chord({XK_Alt_L})},
    {"Super_L", chord({XK_Super_L})},
    {"Caps_Lock", chord({XK_Caps_Lock})},
    {"F10", chord({XK_F10})},
    {"alt_a", chord({XK_Alt_L, XK_a})},
    {"left_click", click(Button1)},
    {"wheel_step", click(Button4)},
    {"focus_to_root_and_back", focusAwayAndBack(true)},
    {"focus_to_none_and_back", focusAwayAndBack(false)},
};

class IgnoredKey : public OnDisplayWith<std::tuple<Build, IgnoredInput>> {};

TEST_P(IgnoredKey, LeavesProgramWaitingUntilReturn)
{
    const auto& [build, input] = GetParam();
    auto running = launchOnPage(build);
    ASSERT_NE(running.window, None);
    input.send(server, running.window);
    // Without this pause the check below could pass just because the program had not finished
    // ending yet.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(running.child->running())
        << "the program ended: " << xharness::describe(running.child->waitForExit(0ms));
    // XTest keys go to whichever window has the focus, and the focus rows have just moved it, so
    // Return waits until it is back.
    ASSERT_TRUE(server.waitForFocus(running.window, 5s));
    // Return must still end the wait, which tells a program that ignored the input from one that
    // hung on it.
    ASSERT_TRUE(server.pressChord({XK_Return}));
    expectCleanExit(running);
}

INSTANTIATE_TEST_SUITE_P(Input, IgnoredKey,
                         testing::Combine(testing::ValuesIn(viewerBuilds), testing::ValuesIn(ignoredInputs)),
                         buildAndRowName<IgnoredInput>);

// AltGr is not Alt: AltGr with a letter types a character and counts.
class AltGr : public OnDisplayWith<Build> {};

TEST_P(AltGr, WithLetterEndsWait)
{
    // The spare keycode is tried only when the keymap lacks the key. This comes before the launch,
    // so the program starts with the key already in place.
    if (!server.keycodeOf(XK_ISO_Level3_Shift) && !server.mapSpareKeycode(XK_ISO_Level3_Shift, Mod5MapIndex))
        GTEST_SKIP() << "the keymap has no ISO_Level3_Shift and no free keycode to put it on";
    auto running = launchOnPage(GetParam());
    ASSERT_NE(running.window, None);
    ASSERT_TRUE(server.pressChord({XK_ISO_Level3_Shift, XK_a}));
    expectCleanExit(running);
}

INSTANTIATE_TEST_SUITE_P(Builds, AltGr, testing::ValuesIn(viewerBuilds), buildName);

class LayoutKey : public OnDisplayWith<std::tuple<Build, LayoutKeys>> {};

TEST_P(LayoutKey, EndsWaitAsItsKeysymSays)
{
    const auto& [build, keys] = GetParam();
    ASSERT_EQ(server.runClient({"setxkbmap", keys.layout}), "");
    // The level applies to the last keycode: german_altgr_q_at presses 108 and 24, and 24 must
    // give XK_at at level 2.
    ASSERT_EQ(server.keysymOf(keys.keys.back(), keys.level), keys.keysym) << "the layout is not the one the row means";
    auto running = launchOnPage(build);
    ASSERT_NE(running.window, None);
    server.pressKeycodes(keys.keys);
    // The row german_alt_q, for one, presses 64 and 24, must still be running after 300 ms, and is
    // then ended by keycode 36.
    if (!keys.endsWait) {
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(running.child->running())
            << "the program ended: " << xharness::describe(running.child->waitForExit(0ms));
        server.pressKeycodes({returnKey});
    }
    expectCleanExit(running);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutKey,
                         testing::Combine(testing::ValuesIn(viewerBuilds), testing::ValuesIn(layoutKeys)),
                         buildAndRowName<LayoutKeys>);

}  // namespace
}  // namespace e2e
