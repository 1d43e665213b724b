/*
 * Checks how X11 key events become neutral key presses, and whether such a press ends a wait,
 * without a connection to an X server. Each case gives the three things the translation works
 * from: the keysym, the modifier state and whether the text lookup found a character.
 * translateX11Key turns them into a KeyPress, whose fields are compared one by one, and the same
 * press then goes to keyEndsWait. A wrong translation can therefore fail a case twice, once in a
 * field and once in the rule.
 */
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

// X.h names its key event type KeyPress, as the portable key struct is named.
#undef KeyPress

#include <string>

#include "backends/x11_keys.h"
#include "keys/key_rule.h"

using graphics::KeyKind;

namespace {

// Num Lock is Mod2 and AltGr (ISO_Level3_Shift) Mod5 in the usual X keymaps.
constexpr unsigned numLockMask = Mod2Mask;
// A different bit from Mod1Mask, which the test takes as Alt: altGrCharacter must come out with
// altHeld false and so end the wait, unlike altLetterBelongsToMenus.
constexpr unsigned altGrMask = Mod5Mask;

// The first fields after the name are the input of translateX11Key, the rest what must come out.
// Ctrl and Alt have no expected field, as the test works them out from state.
struct X11KeyCase {
    const char* name;
    // The symbol with modifiers already applied: shiftedLetter passes XK_A, not XK_a with a Shift
    // to be worked in, and keypadDigitWithNumLock passes XK_KP_4 rather than XK_KP_Left.
    unsigned long keysym;
    // A mask of X modifier bits, which may be combined: ControlMask is 4 and Mod1Mask 8, so
    // ctrlAltLetter passes 12.
    unsigned state;
    bool typesCharacter;  // what XLookupString reported
    KeyKind kind;
    // Counts on past the keys that end a wait, up to 35 for XK_F35; 0 for the other kinds.
    int functionNumber;
    // The same kind can go both ways: Esc gives true but false with Alt, F12 gives true but F13
    // false.
    bool endsWait;
};

// Has to stay in the namespace of X11KeyCase for GoogleTest to find it; failures then show the
// case by name.
void PrintTo(const X11KeyCase& c, std::ostream* out) { *out << c.name; }

class X11Key : public testing::TestWithParam<X11KeyCase> {};

TEST_P(X11Key, TranslatesToTheNeutralKeyAndItsRule)
{
    const X11KeyCase& c = GetParam();
    graphics::KeyPress press = graphics::translateX11Key(c.keysym, c.state, c.typesCharacter);
    EXPECT_EQ(press.kind, c.kind);
    EXPECT_EQ(press.functionNumber, c.functionNumber);
    // Derived from the input, so each case checks both flags, also those about something else. For
    // ctrlAltLetter the state 12 has bits 4 and 8 set, and both flags must be true.
    EXPECT_EQ(press.ctrlHeld, (c.state & ControlMask) != 0);
    EXPECT_EQ(press.altHeld, (c.state & Mod1Mask) != 0);
    // Takes the whole press because the kind is not enough: a letter with Alt does not end the
    // wait, but one with Ctrl and Alt does.
    EXPECT_EQ(graphics::keyEndsWait(press), c.endsWait);
}

// The lookup's answer never settles the kind by itself: XK_Return comes with text and is still
// enter, XK_Cyrillic_a comes without and is still a character. Keysyms from 0x01000000 up carry a
// Unicode code point in the lower bits, so 0x010020AC is U+20AC, a character, and 0x01000085 is
// U+0085, a control code and therefore other. A dead key is other here, whereas the SDL and
// Wayland tests expect it to count as typing.
INSTANTIATE_TEST_SUITE_P(
    Keys, X11Key,
    testing::Values(
        // Keys that type a character.
        X11KeyCase{"letter", XK_a, 0, true, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"shiftedLetter", XK_A, ShiftMask, true, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"digit", XK_7, 0, true, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"punctuation", XK_asciitilde, ShiftMask, true, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"space", XK_space, 0, true, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"latin1Letter", XK_eacute, 0, true, KeyKind::typesCharacter, 0, true},
        // Outside Latin-1 the lookup gives no text without a locale; the
        // keysym alone still says it is a character.
        X11KeyCase{"cyrillicLetter", XK_Cyrillic_a, 0, false, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"unicodeKeysym", 0x010020AC, 0, false, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"unicodeControlIsNot", 0x01000085, 0, false, KeyKind::other, 0, false},
        X11KeyCase{"ctrlLetter", XK_c, ControlMask, true, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"ctrlAltLetter", XK_x, ControlMask | Mod1Mask, true, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"altLetterBelongsToMenus", XK_f, Mod1Mask, true, KeyKind::typesCharacter, 0, false},
        X11KeyCase{"altGrCharacter", XK_at, altGrMask, true, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"keypadDigitWithNumLock", XK_KP_4, numLockMask, true, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"keypadOperator", XK_KP_Add, 0, true, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"keypadDecimalWithNumLock", XK_KP_Decimal, numLockMask, true, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"keypadEqualWithoutText", XK_KP_Equal, 0, false, KeyKind::typesCharacter, 0, true},
        X11KeyCase{"unknownKeysymThatTypes", XK_Linefeed, 0, true, KeyKind::typesCharacter, 0, true},
        // Keys named by the rule; their lookup text (CR, BS, ESC, TAB, DEL)
        // must not turn them into plain characters.
        X11KeyCase{"return", XK_Return, 0, true, KeyKind::enter, 0, true},
        X11KeyCase{"keypadEnter", XK_KP_Enter, numLockMask, true, KeyKind::enter, 0, true},
        X11KeyCase{"escape", XK_Escape, 0, true, KeyKind::escape, 0, true},
        X11KeyCase{"backspace", XK_BackSpace, 0, true, KeyKind::backspace, 0, true},
        X11KeyCase{"tab", XK_Tab, 0, true, KeyKind::tab, 0, true},
        X11KeyCase{"shiftTab", XK_ISO_Left_Tab, ShiftMask, false, KeyKind::tab, 0, true},
        X11KeyCase{"delete", XK_Delete, 0, true, KeyKind::editing, 0, true},
        X11KeyCase{"insert", XK_Insert, 0, false, KeyKind::editing, 0, true},
        X11KeyCase{"keypadDeleteWithoutNumLock", XK_KP_Delete, 0, false, KeyKind::editing, 0, true},
        X11KeyCase{"keypadInsertWithoutNumLock", XK_KP_Insert, 0, false, KeyKind::editing, 0, true},
        X11KeyCase{"altEscapeBelongsToTheWindowManager", XK_Escape, Mod1Mask, true, KeyKind::escape, 0, false},
        // Cursor keys, the keypad's with Num Lock off.
        X11KeyCase{"left", XK_Left, 0, false, KeyKind::cursor, 0, true},
        X11KeyCase{"down", XK_Down, 0, false, KeyKind::cursor, 0, true},
        X11KeyCase{"home", XK_Home, 0, false, KeyKind::cursor, 0, true},
        X11KeyCase{"end", XK_End, 0, false, KeyKind::cursor, 0, true},
        X11KeyCase{"pageUp", XK_Prior, 0, false, KeyKind::cursor, 0, true},
        X11KeyCase{"pageDown", XK_Next, 0, false, KeyKind::cursor, 0, true},
        X11KeyCase{"keypadUp", XK_KP_Up, 0, false, KeyKind::cursor, 0, true},
        X11KeyCase{"keypadPageDown", XK_KP_Next, 0, false, KeyKind::cursor, 0, true},
        X11KeyCase{"keypadBeginIsNoCursorKey", XK_KP_Begin, 0, false, KeyKind::other, 0, false},
        // Function keys, numbered; F10 belongs to window menus.
        X11KeyCase{"f1", XK_F1, 0, false, KeyKind::function, 1, true},
        X11KeyCase{"f9", XK_F9, 0, false, KeyKind::function, 9, true},
        X11KeyCase{"f10", XK_F10, 0, false, KeyKind::function, 10, false},
        X11KeyCase{"ctrlF10", XK_F10, ControlMask, false, KeyKind::function, 10, false},
        X11KeyCase{"f11", XK_F11, 0, false, KeyKind::function, 11, true},
        X11KeyCase{"f12", XK_F12, 0, false, KeyKind::function, 12, true},
        X11KeyCase{"f13", XK_F13, 0, false, KeyKind::function, 13, false},
        X11KeyCase{"f35", XK_F35, 0, false, KeyKind::function, 35, false},
        // Modifiers alone.
        X11KeyCase{"shift", XK_Shift_L, 0, false, KeyKind::modifier, 0, false},
        X11KeyCase{"control", XK_Control_R, ControlMask, false, KeyKind::modifier, 0, false},
        X11KeyCase{"alt", XK_Alt_L, 0, false, KeyKind::modifier, 0, false},
        X11KeyCase{"meta", XK_Meta_L, 0, false, KeyKind::modifier, 0, false},
        X11KeyCase{"super", XK_Super_L, 0, false, KeyKind::modifier, 0, false},
        X11KeyCase{"hyper", XK_Hyper_R, 0, false, KeyKind::modifier, 0, false},
        X11KeyCase{"capsLock", XK_Caps_Lock, 0, false, KeyKind::modifier, 0, false},
        X11KeyCase{"numLock", XK_Num_Lock, 0, false, KeyKind::modifier, 0, false},
        X11KeyCase{"scrollLock", XK_Scroll_Lock, 0, false, KeyKind::modifier, 0, false},
        X11KeyCase{"altGr", XK_ISO_Level3_Shift, 0, false, KeyKind::modifier, 0, false},
        X11KeyCase{"modeSwitch", XK_Mode_switch, 0, false, KeyKind::modifier, 0, false},
        // Everything else.
        X11KeyCase{"print", XK_Print, 0, false, KeyKind::other, 0, false},
        X11KeyCase{"pause", XK_Pause, 0, false, KeyKind::other, 0, false},
        X11KeyCase{"menu", XK_Menu, 0, false, KeyKind::other, 0, false},
        X11KeyCase{"deadKeyAlone", XK_dead_acute, 0, false, KeyKind::other, 0, false},
        X11KeyCase{"mediaKey", XF86XK_AudioPlay, 0, false, KeyKind::other, 0, false},
        X11KeyCase{"noSymbol", NoSymbol, 0, false, KeyKind::other, 0, false}),
    [](const testing::TestParamInfo<X11KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
