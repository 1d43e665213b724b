// How the Win32 back end, and the console without a window, name a key
// press for the portable key rule. Inline, so both reach it.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <span>

#include "keys/key_rule.h"

namespace graphics {

inline bool isVirtualKeyDown(std::span<const std::uint8_t, 256> keyState, unsigned virtualKey)
{
    return (keyState[virtualKey & 0xFF] & 0x80) != 0;
}

// virtualKey is the VK_ code of a WM_KEYDOWN or WM_SYSKEYDOWN; keyState is
// what GetKeyboardState gives for that message, a byte a virtual key with
// the top bit set while it is down; typesCharacter says whether the keyboard
// layout gives the key a character, which decides the OEM punctuation keys.
// Ctrl and Alt are VK_CONTROL and VK_MENU, whichever side: Windows reports
// AltGr as left Ctrl with right Alt, so AltGr holds both and counts.
inline KeyPress translateWin32Key(unsigned virtualKey, std::span<const std::uint8_t, 256> keyState, bool typesCharacter)
{
    KeyPress press;
    press.ctrlHeld = isVirtualKeyDown(keyState, VK_CONTROL) || isVirtualKeyDown(keyState, VK_LCONTROL) ||
                     isVirtualKeyDown(keyState, VK_RCONTROL);
    press.altHeld = isVirtualKeyDown(keyState, VK_MENU) || isVirtualKeyDown(keyState, VK_LMENU) ||
                    isVirtualKeyDown(keyState, VK_RMENU);
    if (virtualKey >= VK_F1 && virtualKey <= VK_F24) {
        press.kind = KeyKind::function;
        press.functionNumber = 1 + static_cast<int>(virtualKey - VK_F1);
        return press;
    }
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z') ||
        (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_DIVIDE && virtualKey != VK_SEPARATOR)) {
        press.kind = KeyKind::typesCharacter;
        return press;
    }
    switch (virtualKey) {
    case VK_SPACE: press.kind = KeyKind::typesCharacter; return press;
    case VK_RETURN: press.kind = KeyKind::enter; return press;
    case VK_ESCAPE: press.kind = KeyKind::escape; return press;
    case VK_BACK: press.kind = KeyKind::backspace; return press;
    case VK_TAB: press.kind = KeyKind::tab; return press;
    // With Num Lock off the keypad gives these too; with it on, digits.
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT: press.kind = KeyKind::cursor; return press;
    case VK_INSERT:
    case VK_DELETE: press.kind = KeyKind::editing; return press;
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: press.kind = KeyKind::modifier; return press;
    default: break;
    }
    // The OEM keys are the layout's punctuation, and on some layouts a
    // modifier (a level-3 shift); which one, only the layout knows.
    bool oemKey = (virtualKey >= VK_OEM_1 && virtualKey <= VK_OEM_3) ||
                  (virtualKey >= VK_OEM_4 && virtualKey <= VK_OEM_8) || virtualKey == VK_OEM_102;
    if (oemKey && typesCharacter) press.kind = KeyKind::typesCharacter;
    return press;
}

}  // namespace graphics
