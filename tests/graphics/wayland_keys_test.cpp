// The Wayland back end's key translation on real XKB keymaps, compiled by
// xkbcommon from the system's layouts as a compositor would send them: the
// keys held, then the key pressed, as evdev codes.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <memory>
#include <vector>

#include "backends/wayland_keys.h"
#include "keys/key_rule.h"

using graphics::KeyKind;

namespace {

// Physical keys go in and a neutral key comes out. The layout and the held keys decide what a code
// means: a letter with KEY_RIGHTALT ends the wait on "de" but not on "us".
struct WaylandKeyCase {
    const char* name;
    // An XKB layout name; the machine that runs the test must have it installed, or the keyboard
    // gets no state.
    const char* layout;
    std::vector<int> held;  // pressed first, in order, and kept down
    // Only translated, never fed into the state, so shiftAlone sees the press of Shift with no
    // Shift held yet.
    int key;
    KeyKind kind;
    // Depends on the modifiers too: ctrlAltLetter gives true where altLetter gives false, though
    // both are characters.
    bool endsWait;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WaylandKeyCase; messages then show the name instead of a generic dump of the struct.
void PrintTo(const WaylandKeyCase& c, std::ostream* out) { *out << c.name; }

// Owns one reference each to an xkbcommon context, keymap and state. A failure in xkbcommon does
// not throw but leaves the later pointers null, so look at state before using it.
struct Keyboard {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;

    explicit Keyboard(const char* layout)
    {
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // Rules, model, layout, variant and options, in the order of the xkb_rule_names fields.
        xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        // Each step needs the object made by the one before, so a failure at any of them ends with
        // a null state, the one pointer the test has to check.
        if (context) keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap) state = xkb_state_new(keymap);
    }
    ~Keyboard()
    {
        // The null checks cover a keyboard built only halfway; the objects are released in the
        // reverse order of their making.
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
    // A copy would hold the same pointers without references of its own, and both destructors
    // would release them.
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
};

// XKB key codes are the evdev codes moved up by 8.
constexpr xkb_keycode_t xkbCode(int evdev) { return static_cast<xkb_keycode_t>(evdev + 8); }

class WaylandKey : public testing::TestWithParam<WaylandKeyCase> {};

TEST_P(WaylandKey, TranslatesToTheNeutralKeyAndItsRule)
{
    const WaylandKeyCase& c = GetParam();
    Keyboard keyboard(c.layout);
    // ASSERT rather than EXPECT: it leaves the test before a null state reaches the calls below.
    ASSERT_NE(keyboard.state, nullptr) << "no keymap for layout " << c.layout;
    // Each press changes the state that the next one is applied to, so the order counts. Modifiers
    // stay down, while Num Lock goes down and up again, which leaves it locked and makes keypad 5
    // a digit.
    for (int key : c.held) {
        xkb_state_update_key(keyboard.state, xkbCode(key), XKB_KEY_DOWN);
        // Lock keys lock on release.
        if (key == KEY_NUMLOCK || key == KEY_CAPSLOCK) xkb_state_update_key(keyboard.state, xkbCode(key), XKB_KEY_UP);
    }
    // KEY_A is 30, for example, so the state is asked about key code 38.
    graphics::KeyPress press = graphics::translateWaylandKey(keyboard.state, xkbCode(c.key));
    EXPECT_EQ(press.kind, c.kind);
    EXPECT_EQ(graphics::keyEndsWait(press), c.endsWait);
}

// Some rows work as pairs. KEY_KP5 with Num Lock types a character, KEY_KP4 without it is a cursor
// key. KEY_EQUAL on "de" is a dead key with and without Shift, and must still count as typing. Of
// the function keys here, F10 alone does not end the wait.
INSTANTIATE_TEST_SUITE_P(
    Keys, WaylandKey,
    testing::Values(
        WaylandKeyCase{"letter", "us", {}, KEY_A, KeyKind::typesCharacter, true},
        WaylandKeyCase{"shiftedLetter", "us", {KEY_LEFTSHIFT}, KEY_Z, KeyKind::typesCharacter, true},
        WaylandKeyCase{"digit", "us", {}, KEY_5, KeyKind::typesCharacter, true},
        WaylandKeyCase{"space", "us", {}, KEY_SPACE, KeyKind::typesCharacter, true},
        WaylandKeyCase{"ctrlLetter", "us", {KEY_LEFTCTRL}, KEY_C, KeyKind::typesCharacter, true},
        WaylandKeyCase{"ctrlAltLetter", "us", {KEY_LEFTCTRL, KEY_LEFTALT}, KEY_A, KeyKind::typesCharacter, true},
        WaylandKeyCase{"altLetter", "us", {KEY_LEFTALT}, KEY_X, KeyKind::typesCharacter, false},
        WaylandKeyCase{"rightAltLetterOnUs", "us", {KEY_RIGHTALT}, KEY_X, KeyKind::typesCharacter, false},
        WaylandKeyCase{"return", "us", {}, KEY_ENTER, KeyKind::enter, true},
        WaylandKeyCase{"keypadEnter", "us", {}, KEY_KPENTER, KeyKind::enter, true},
        WaylandKeyCase{"escape", "us", {}, KEY_ESC, KeyKind::escape, true},
        WaylandKeyCase{"backspace", "us", {}, KEY_BACKSPACE, KeyKind::backspace, true},
        WaylandKeyCase{"tab", "us", {}, KEY_TAB, KeyKind::tab, true},
        WaylandKeyCase{"shiftTab", "us", {KEY_LEFTSHIFT}, KEY_TAB, KeyKind::tab, true},
        WaylandKeyCase{"f1", "us", {}, KEY_F1, KeyKind::function, true},
        WaylandKeyCase{"f9", "us", {}, KEY_F9, KeyKind::function, true},
        WaylandKeyCase{"f10", "us", {}, KEY_F10, KeyKind::function, false},
        WaylandKeyCase{"f11", "us", {}, KEY_F11, KeyKind::function, true},
        WaylandKeyCase{"f12", "us", {}, KEY_F12, KeyKind::function, true},
        WaylandKeyCase{"left", "us", {}, KEY_LEFT, KeyKind::cursor, true},
        WaylandKeyCase{"pageDown", "us", {}, KEY_PAGEDOWN, KeyKind::cursor, true},
        WaylandKeyCase{"home", "us", {}, KEY_HOME, KeyKind::cursor, true},
        WaylandKeyCase{"insert", "us", {}, KEY_INSERT, KeyKind::editing, true},
        WaylandKeyCase{"delete", "us", {}, KEY_DELETE, KeyKind::editing, true},
        WaylandKeyCase{"keypad5NumLockOn", "us", {KEY_NUMLOCK}, KEY_KP5, KeyKind::typesCharacter, true},
        WaylandKeyCase{"keypad4NumLockOff", "us", {}, KEY_KP4, KeyKind::cursor, true},
        WaylandKeyCase{"keypadPlus", "us", {}, KEY_KPPLUS, KeyKind::typesCharacter, true},
        WaylandKeyCase{"shiftAlone", "us", {}, KEY_LEFTSHIFT, KeyKind::modifier, false},
        WaylandKeyCase{"ctrlAlone", "us", {}, KEY_RIGHTCTRL, KeyKind::modifier, false},
        WaylandKeyCase{"altAlone", "us", {}, KEY_LEFTALT, KeyKind::modifier, false},
        WaylandKeyCase{"superAlone", "us", {}, KEY_LEFTMETA, KeyKind::modifier, false},
        WaylandKeyCase{"capsLock", "us", {}, KEY_CAPSLOCK, KeyKind::modifier, false},
        WaylandKeyCase{"numLock", "us", {}, KEY_NUMLOCK, KeyKind::modifier, false},
        WaylandKeyCase{"menu", "us", {}, KEY_COMPOSE, KeyKind::other, false},
        WaylandKeyCase{"print", "us", {}, KEY_SYSRQ, KeyKind::other, false},
        WaylandKeyCase{"volumeUp", "us", {}, KEY_VOLUMEUP, KeyKind::other, false},
        // German: the key left of 1 is dead circumflex, the one left of
        // Backspace dead acute; AltGr is level 3, not Alt.
        WaylandKeyCase{"germanDeadCircumflex", "de", {}, KEY_GRAVE, KeyKind::typesCharacter, true},
        WaylandKeyCase{"germanDeadAcute", "de", {}, KEY_EQUAL, KeyKind::typesCharacter, true},
        WaylandKeyCase{"germanShiftedDeadGrave", "de", {KEY_LEFTSHIFT}, KEY_EQUAL, KeyKind::typesCharacter, true},
        WaylandKeyCase{"germanAltGrLevel3Alone", "de", {}, KEY_RIGHTALT, KeyKind::modifier, false},
        WaylandKeyCase{"germanAltGrQ", "de", {KEY_RIGHTALT}, KEY_Q, KeyKind::typesCharacter, true},
        WaylandKeyCase{"germanAltGrE", "de", {KEY_RIGHTALT}, KEY_E, KeyKind::typesCharacter, true},
        WaylandKeyCase{"germanUmlaut", "de", {}, KEY_SEMICOLON, KeyKind::typesCharacter, true},
        // French: the key right of P is dead circumflex.
        WaylandKeyCase{"frenchDeadCircumflex", "fr", {}, KEY_LEFTBRACE, KeyKind::typesCharacter, true},
        WaylandKeyCase{"frenchAltGrDigit", "fr", {KEY_RIGHTALT}, KEY_0, KeyKind::typesCharacter, true},
        WaylandKeyCase{"frenchAltLetter", "fr", {KEY_LEFTALT}, KEY_Q, KeyKind::typesCharacter, false}),
    [](const testing::TestParamInfo<WaylandKeyCase>& info) { return std::string(info.param.name); });

}  // namespace
