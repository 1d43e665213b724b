// The Win32 key translation, fed the key states Windows itself reports:
// AltGr as left Ctrl with right Alt, which Wine does not produce.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "keys/key_rule.h"
#include "keys/win32_keys.h"

using graphics::KeyKind;

// The key rule's virtual-key codes are Windows' own.
namespace vk = graphics::virtualKey;
// These checks run while compiling, so a constant that differs from the Windows header stops the
// build instead of surfacing later as a wrong KeyKind.
static_assert(vk::back == VK_BACK && vk::tab == VK_TAB && vk::returnKey == VK_RETURN && vk::escape == VK_ESCAPE);
// Windows numbers the keys from VK_PRIOR (0x21) to VK_DOWN (0x28) without a gap, so matching both
// ends fixes the whole run; End, Home, Left, Up and Right lie between them.
static_assert(vk::space == VK_SPACE && vk::pageUp == VK_PRIOR && vk::down == VK_DOWN);
static_assert(vk::insert == VK_INSERT && vk::deleteKey == VK_DELETE);
static_assert(vk::shift == VK_SHIFT && vk::control == VK_CONTROL && vk::menu == VK_MENU && vk::capsLock == VK_CAPITAL);
static_assert(vk::leftShift == VK_LSHIFT && vk::leftControl == VK_LCONTROL && vk::rightControl == VK_RCONTROL);
static_assert(vk::leftMenu == VK_LMENU && vk::rightMenu == VK_RMENU);
static_assert(vk::leftWindows == VK_LWIN && vk::rightWindows == VK_RWIN && vk::numLock == VK_NUMLOCK &&
              vk::scrollLock == VK_SCROLL);
// The same holds for the keypad: VK_NUMPAD0 is 0x60 and VK_DIVIDE 0x6F, with the digits and
// operators in between.
static_assert(vk::numpad0 == VK_NUMPAD0 && vk::separator == VK_SEPARATOR && vk::divide == VK_DIVIDE);
// F1 to F24 are consecutive, 0x70 to 0x87, so the number follows from the distance to f1: VK_F9 is
// 0x78, and 0x78 - 0x70 + 1 = 9.
static_assert(vk::f1 == VK_F1 && vk::f24 == VK_F24);
// The OEM codes form two runs, 0xBA to 0xC0 and 0xDB to 0xDF, checked at their ends, and 0xE2
// standing apart.
static_assert(vk::oem1 == VK_OEM_1 && vk::oem3 == VK_OEM_3 && vk::oem4 == VK_OEM_4 && vk::oem8 == VK_OEM_8 &&
              vk::oem102 == VK_OEM_102);

namespace {

using KeyState = std::array<std::uint8_t, 256>;

// A key state with the given keys down, as GetKeyboardState gives it: the
// side-neutral VK_SHIFT, VK_CONTROL and VK_MENU go down with either side.
KeyState down(std::initializer_list<unsigned> keys)
{
    // Zeroed first, so a key that is not listed counts as up and untoggled.
    KeyState state{};
    for (unsigned key : keys) {
        // The high bit marks a key as held; the low bit, left clear here, is the toggle. The index
        // is not checked, so a code must be below 256.
        state[key] = 0x80;
        // Either side also sets the neutral entry, but not the reverse: a neutral code passed in
        // sets no side. down({VK_LCONTROL, VK_RMENU}) therefore marks four entries: VK_LCONTROL,
        // VK_CONTROL, VK_RMENU and VK_MENU.
        if (key == VK_LSHIFT || key == VK_RSHIFT) state[VK_SHIFT] = 0x80;
        if (key == VK_LCONTROL || key == VK_RCONTROL) state[VK_CONTROL] = 0x80;
        if (key == VK_LMENU || key == VK_RMENU) state[VK_MENU] = 0x80;
    }
    return state;
}

// The case table copies this state and numLockOn into its rows, so both must stay defined above
// it: initialization at run time within a file follows the order of definition.
const KeyState none{};
// Goes with the keypad digit and decimal rows, since Windows reports those virtual keys when Num
// Lock is on. With it off, keypad 5 arrives as VK_CLEAR, which has its own row.
const KeyState numLockOn = [] {
    KeyState state{};
    state[VK_NUMLOCK] = 0x01;  // toggled, not held
    return state;
}();

// One row: the first fields after the name are fed to the translation, and those from kind onwards
// are what must come out.
struct Win32KeyCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    unsigned virtualKey;
    KeyState state;
    // An input, not an expectation: the row supplies the layout's answer, so the result does not
    // hang on the keyboard layout of the machine running the test.
    bool typesCharacter;  // what the layout says
    KeyKind kind;
    // 0 for every kind but KeyKind::function.
    int functionNumber;
    // Held modifiers are expected whatever the kind, so Ctrl pressed alone gives a modifier with
    // ctrl true.
    bool ctrl, alt;
    bool endsWait;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a failing case;
// without it, the struct would be dumped as raw bytes.
void PrintTo(const Win32KeyCase& c, std::ostream* out) { *out << c.name; }

class Win32Key : public testing::TestWithParam<Win32KeyCase> {};

TEST_P(Win32Key, TranslatesToTheNeutralKeyAndItsRule)
{
    const Win32KeyCase& c = GetParam();
    graphics::KeyPress press = graphics::translateWin32Key(c.virtualKey, c.state, c.typesCharacter);
    // The checks are EXPECT, not ASSERT, so one run shows all the fields a row gets wrong.
    EXPECT_EQ(press.kind, c.kind);
    EXPECT_EQ(press.functionNumber, c.functionNumber);
    EXPECT_EQ(press.ctrlHeld, c.ctrl);
    EXPECT_EQ(press.altHeld, c.alt);
    // The rule is given the translated press, not one built from the row, so this covers both
    // steps together; a wrong kind or modifier above can make this fail too.
    EXPECT_EQ(graphics::keyEndsWait(press), c.endsWait);
}

// Rows near a boundary matter most. With Alt alone 'F' does not end the wait, while 'Q' with Ctrl
// and Alt does, so AltGr characters count as typing. F9, F11 and F12 end it, but F10 and F13 do
// not. Alt+F4 keeps its kind and number, and only altHeld sets it apart from a key that ends the
// wait.
const Win32KeyCase win32KeyCases[] = {
    // Keys that type a character.
    {"letter", 'A', none, true, KeyKind::typesCharacter, 0, false, false, true},
    {"shiftedLetter", 'Z', down({VK_LSHIFT}), true, KeyKind::typesCharacter, 0, false, false, true},
    {"digit", '5', none, true, KeyKind::typesCharacter, 0, false, false, true},
    {"space", VK_SPACE, none, true, KeyKind::typesCharacter, 0, false, false, true},
    {"oemComma", VK_OEM_COMMA, none, true, KeyKind::typesCharacter, 0, false, false, true},
    {"oemPlusShifted", VK_OEM_PLUS, down({VK_RSHIFT}), true, KeyKind::typesCharacter, 0, false, false, true},
    {"oem102", VK_OEM_102, none, true, KeyKind::typesCharacter, 0, false, false, true},
    {"keypadDigitWithNumLock", VK_NUMPAD4, numLockOn, true, KeyKind::typesCharacter, 0, false, false, true},
    {"keypadOperator", VK_ADD, none, true, KeyKind::typesCharacter, 0, false, false, true},
    {"keypadDecimal", VK_DECIMAL, numLockOn, true, KeyKind::typesCharacter, 0, false, false, true},
    {"ctrlLetter", 'C', down({VK_LCONTROL}), true, KeyKind::typesCharacter, 0, true, false, true},
    {"rightCtrlLetter", 'C', down({VK_RCONTROL}), true, KeyKind::typesCharacter, 0, true, false, true},
    {"ctrlAltLetter", 'X', down({VK_LCONTROL, VK_LMENU}), true, KeyKind::typesCharacter, 0, true, true, true},
    // AltGr as Windows reports it: left Ctrl and right Alt together.
    {"altGrLetter", 'Q', down({VK_LCONTROL, VK_RMENU}), true, KeyKind::typesCharacter, 0, true, true, true},
    {"altGrDigit", '2', down({VK_LCONTROL, VK_RMENU}), true, KeyKind::typesCharacter, 0, true, true, true},
    {"altGrOem", VK_OEM_4, down({VK_LCONTROL, VK_RMENU}), true, KeyKind::typesCharacter, 0, true, true, true},
    // Alt without Ctrl belongs to menus.
    {"altLetter", 'F', down({VK_LMENU}), true, KeyKind::typesCharacter, 0, false, true, false},
    {"rightAltLetterWithoutCtrl", 'F', down({VK_RMENU}), true, KeyKind::typesCharacter, 0, false, true, false},
    {"altF4", VK_F4, down({VK_LMENU}), false, KeyKind::function, 4, false, true, false},
    {"altEnter", VK_RETURN, down({VK_LMENU}), false, KeyKind::enter, 0, false, true, false},
    // Keys the rule names.
    {"return", VK_RETURN, none, false, KeyKind::enter, 0, false, false, true},
    {"escape", VK_ESCAPE, none, false, KeyKind::escape, 0, false, false, true},
    {"backspace", VK_BACK, none, false, KeyKind::backspace, 0, false, false, true},
    {"tab", VK_TAB, none, false, KeyKind::tab, 0, false, false, true},
    {"shiftTab", VK_TAB, down({VK_LSHIFT}), false, KeyKind::tab, 0, false, false, true},
    {"insert", VK_INSERT, none, false, KeyKind::editing, 0, false, false, true},
    {"delete", VK_DELETE, none, false, KeyKind::editing, 0, false, false, true},
    {"left", VK_LEFT, none, false, KeyKind::cursor, 0, false, false, true},
    {"up", VK_UP, none, false, KeyKind::cursor, 0, false, false, true},
    {"right", VK_RIGHT, none, false, KeyKind::cursor, 0, false, false, true},
    {"down", VK_DOWN, none, false, KeyKind::cursor, 0, false, false, true},
    {"home", VK_HOME, none, false, KeyKind::cursor, 0, false, false, true},
    {"end", VK_END, none, false, KeyKind::cursor, 0, false, false, true},
    {"pageUp", VK_PRIOR, none, false, KeyKind::cursor, 0, false, false, true},
    {"pageDown", VK_NEXT, none, false, KeyKind::cursor, 0, false, false, true},
    {"f1", VK_F1, none, false, KeyKind::function, 1, false, false, true},
    {"f9", VK_F9, none, false, KeyKind::function, 9, false, false, true},
    {"f10BelongsToMenus", VK_F10, none, false, KeyKind::function, 10, false, false, false},
    {"f11", VK_F11, none, false, KeyKind::function, 11, false, false, true},
    {"f12", VK_F12, none, false, KeyKind::function, 12, false, false, true},
    {"f13", VK_F13, none, false, KeyKind::function, 13, false, false, false},
    {"f24", VK_F24, none, false, KeyKind::function, 24, false, false, false},
    // Modifiers alone, as the key that went down.
    {"shift", VK_SHIFT, down({VK_LSHIFT}), false, KeyKind::modifier, 0, false, false, false},
    {"control", VK_CONTROL, down({VK_LCONTROL}), false, KeyKind::modifier, 0, true, false, false},
    {"alt", VK_MENU, down({VK_LMENU}), false, KeyKind::modifier, 0, false, true, false},
    {"altGrAlone", VK_MENU, down({VK_LCONTROL, VK_RMENU}), false, KeyKind::modifier, 0, true, true, false},
    {"windowsKey", VK_LWIN, none, false, KeyKind::modifier, 0, false, false, false},
    {"capsLock", VK_CAPITAL, none, false, KeyKind::modifier, 0, false, false, false},
    {"numLock", VK_NUMLOCK, none, false, KeyKind::modifier, 0, false, false, false},
    {"scrollLock", VK_SCROLL, none, false, KeyKind::modifier, 0, false, false, false},
    // An OEM key the layout gives no character is a modifier of its own
    // (a level-3 shift) or nothing the rule knows.
    {"oemWithoutCharacter", VK_OEM_8, none, false, KeyKind::other, 0, false, false, false},
    // Everything else.
    {"keypadFiveWithoutNumLock", VK_CLEAR, none, false, KeyKind::other, 0, false, false, false},
    {"printScreen", VK_SNAPSHOT, none, false, KeyKind::other, 0, false, false, false},
    {"pause", VK_PAUSE, none, false, KeyKind::other, 0, false, false, false},
    {"applicationMenu", VK_APPS, none, false, KeyKind::other, 0, false, false, false},
    {"volumeUp", VK_VOLUME_UP, none, false, KeyKind::other, 0, false, false, false},
    {"imeProcessing", VK_PROCESSKEY, none, false, KeyKind::other, 0, false, false, false},
};

// Names each case after its row, as in
// Keys/Win32Key.TranslatesToTheNeutralKeyAndItsRule/altGrLetter, so a filter can pick out one key
// and adding a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Keys, Win32Key, testing::ValuesIn(win32KeyCases),
                         [](const testing::TestParamInfo<Win32KeyCase>& info) { return info.param.name; });

}  // namespace
