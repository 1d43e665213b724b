// How a Windows virtual key names a key press for the key rule, for the
// Win32 back end and for the console without a window. The virtual-key
// codes are Windows' own (winuser.h), written out here so the rule builds
// and is tested on any system:
//
//   0x08 Backspace  0x09 Tab  0x0D Enter  0x1B Esc  0x20 Space
//   0x21..0x28      Page Up, Page Down, End, Home, Left, Up, Right, Down
//   0x2D, 0x2E      Insert, Delete
//   0x30..0x39      0..9;  0x41..0x5A  A..Z
//   0x60..0x6F      the keypad's digits and operators (0x6C, Separator, is none)
//   0x70..0x87      F1..F24
//   0x10..0x12, 0xA0..0xA5   Shift, Ctrl, Alt: either side, then left and right
//   0x14, 0x5B, 0x5C, 0x90, 0x91   Caps Lock, the Windows keys, Num Lock, Scroll Lock
//   0xBA..0xC0, 0xDB..0xDF, 0xE2   the OEM keys: the layout's punctuation
#pragma once

#include <cstdint>
#include <span>

#include "keys/key_rule.h"

namespace graphics {

namespace virtualKey {
constexpr unsigned back = 0x08, tab = 0x09, returnKey = 0x0D, escape = 0x1B, space = 0x20;
constexpr unsigned pageUp = 0x21, down = 0x28, insert = 0x2D, deleteKey = 0x2E;
constexpr unsigned shift = 0x10, control = 0x11, menu = 0x12, capsLock = 0x14;
constexpr unsigned leftShift = 0xA0, rightMenu = 0xA5, leftControl = 0xA2, rightControl = 0xA3, leftMenu = 0xA4;
constexpr unsigned leftWindows = 0x5B, rightWindows = 0x5C, numLock = 0x90, scrollLock = 0x91;
constexpr unsigned numpad0 = 0x60, separator = 0x6C, divide = 0x6F, f1 = 0x70, f24 = 0x87;
constexpr unsigned oem1 = 0xBA, oem3 = 0xC0, oem4 = 0xDB, oem8 = 0xDF, oem102 = 0xE2;
}  // namespace virtualKey

constexpr bool isVirtualKeyDown(std::span<const std::uint8_t, 256> keyState, unsigned key)
{
    return (keyState[key & 0xFF] & 0x80) != 0;
}

// key is the virtual-key code of a WM_KEYDOWN or WM_SYSKEYDOWN; keyState is
// what GetKeyboardState gives for that message, a byte a virtual key with
// the top bit set while it is down; typesCharacter says whether the keyboard
// layout gives the key a character, which decides the OEM punctuation keys
// (a dead key among them). Ctrl and Alt are either side: Windows reports
// AltGr as left Ctrl with right Alt, so AltGr holds both and counts.
constexpr KeyPress translateWin32Key(unsigned key, std::span<const std::uint8_t, 256> keyState, bool typesCharacter)
{
    using namespace virtualKey;
    KeyPress press;
    press.ctrlHeld = isVirtualKeyDown(keyState, control) || isVirtualKeyDown(keyState, leftControl) ||
                     isVirtualKeyDown(keyState, rightControl);
    press.altHeld = isVirtualKeyDown(keyState, menu) || isVirtualKeyDown(keyState, leftMenu) ||
                    isVirtualKeyDown(keyState, rightMenu);
    auto named = [&](KeyKind kind) {
        press.kind = kind;
        return press;
    };
    if (key >= f1 && key <= f24) {
        press.kind = KeyKind::function;
        press.functionNumber = 1 + static_cast<int>(key - f1);
        return press;
    }
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || key == space ||
        (key >= numpad0 && key <= divide && key != separator))
        return named(KeyKind::typesCharacter);
    if (key == returnKey) return named(KeyKind::enter);
    if (key == escape) return named(KeyKind::escape);
    if (key == back) return named(KeyKind::backspace);
    if (key == tab) return named(KeyKind::tab);
    // With Num Lock off the keypad gives these too; with it on, digits.
    if (key >= pageUp && key <= down) return named(KeyKind::cursor);
    if (key == insert || key == deleteKey) return named(KeyKind::editing);
    if ((key >= shift && key <= menu) || (key >= leftShift && key <= rightMenu) || key == leftWindows ||
        key == rightWindows || key == capsLock || key == numLock || key == scrollLock)
        return named(KeyKind::modifier);
    // The OEM keys are the layout's punctuation, and on some layouts a
    // modifier (a level-3 shift); which one, only the layout knows.
    bool oemKey = (key >= oem1 && key <= oem3) || (key >= oem4 && key <= oem8) || key == oem102;
    return named(oemKey && typesCharacter ? KeyKind::typesCharacter : KeyKind::other);
}

}  // namespace graphics
