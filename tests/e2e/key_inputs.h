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

// Keys under real layouts, set on the test's server with setxkbmap: a dead
// key, AltGr with a key and a layout's own letters count, as they do on
// every back end (the X11 and SDL key tests, and weston's, whose X11 back
// end takes the server's keymap); Alt with a letter and F10 do not. Keys are named by their
// keycode (the server's evdev codes), since each layout names them its own
// way.
inline constexpr KeyCode leftShift = 50, leftAlt = 64, rightAlt = 108, returnKey = 36, keyF10 = 76;

struct LayoutKeys {
    const char* name;
    const char* layout;
    std::vector<KeyCode> keys;  // pressed together, the modifiers first
    int level;                  // of the last key: 0 plain, 1 Shift, 2 AltGr
    KeySym keysym;              // what the layout gives the last key there
    bool endsWait;
};

inline const LayoutKeys layoutKeys[] = {
    {"german_dead_circumflex", "de", {49}, 0, XK_dead_circumflex, true},  // left of 1
    {"german_dead_acute", "de", {21}, 0, XK_dead_acute, true},            // left of Backspace
    {"german_shift_dead_grave", "de", {leftShift, 21}, 1, XK_dead_grave, true},
    {"german_o_umlaut", "de", {47}, 0, XK_odiaeresis, true},
    {"german_altgr_q_at", "de", {rightAlt, 24}, 2, XK_at, true},
    {"german_alt_q", "de", {leftAlt, 24}, 0, XK_q, false},
    {"german_f10", "de", {keyF10}, 0, XK_F10, false},
    {"french_dead_circumflex", "fr", {34}, 0, XK_dead_circumflex, true},  // right of P
    {"french_shift_dead_diaeresis", "fr", {leftShift, 34}, 1, XK_dead_diaeresis, true},
    {"french_altgr_0_at", "fr", {rightAlt, 19}, 2, XK_at, true},
    {"french_a_on_the_q_key", "fr", {24}, 0, XK_a, true},
    {"french_alt_a", "fr", {leftAlt, 24}, 0, XK_a, false},
    {"us_grave", "us", {49}, 0, XK_grave, true},
};

}  // namespace e2e
