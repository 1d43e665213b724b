// The keys that end the wait on every back end, and the helpers that send
// input that must not, for the key tests of each platform.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "x_harness.h"

namespace e2e {

struct CountingKeys {
    const char* name;
    std::vector<xharness::Chord> chords;  // sent one after another
};

inline const CountingKeys countingKeys[] = {
    {"a", {{XK_a}}},
    {"shift_z", {{XK_Shift_L, XK_z}}},
    {"digit_5", {{XK_5}}},
    {"comma", {{XK_comma}}},
    {"space", {{XK_space}}},
    {"Return", {{XK_Return}}},
    {"KP_Enter", {{XK_KP_Enter}}},
    {"Escape", {{XK_Escape}}},
    {"BackSpace", {{XK_BackSpace}}},
    {"Tab", {{XK_Tab}}},
    {"ctrl_c", {{XK_Control_L, XK_c}}},
    {"F1", {{XK_F1}}},
    {"F5", {{XK_F5}}},
    {"F9", {{XK_F9}}},
    {"F11", {{XK_F11}}},
    {"F12", {{XK_F12}}},
    {"Up", {{XK_Up}}},
    {"Down", {{XK_Down}}},
    {"Left", {{XK_Left}}},
    {"Right", {{XK_Right}}},
    {"Home", {{XK_Home}}},
    {"End", {{XK_End}}},
    {"Prior", {{XK_Prior}}},
    {"Next", {{XK_Next}}},
    {"Insert", {{XK_Insert}}},
    {"Delete", {{XK_Delete}}},
    // Num Lock alone is a modifier; with it on, keypad 5 types "5".
    {"num_lock_then_KP_5", {{XK_Num_Lock}, {XK_KP_5}}},
    {"ctrl_alt_a", {{XK_Control_L, XK_Alt_L, XK_a}}},
};

// Input that must leave the program waiting, sent to its window.
struct IgnoredInput {
    const char* name;
    std::function<void(xharness::XServer&, Window)> send;
};

inline std::function<void(xharness::XServer&, Window)> chord(const xharness::Chord& keys)
{
    return [keys](xharness::XServer& server, Window) {
        ASSERT_TRUE(server.pressChord(keys)) << "a key is not in the keymap";
    };
}

inline std::function<void(xharness::XServer&, Window)> click(unsigned int button)
{
    return [button](xharness::XServer& server, Window window) {
        server.moveInsideWindow(window);
        server.clickButton(button);
    };
}

}  // namespace e2e
