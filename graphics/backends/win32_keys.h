// How the Win32 back end names a key press for the portable key rule.
#pragma once

#include <cstdint>
#include <span>

#include "keys.h"

namespace graphics {

// virtualKey is the VK_ code of a WM_KEYDOWN or WM_SYSKEYDOWN; keyState is
// what GetKeyboardState gives for that message, a byte a virtual key with
// the top bit set while it is down; typesCharacter says whether the keyboard
// layout gives the key a character, which decides the OEM punctuation keys.
// Ctrl and Alt are VK_CONTROL and VK_MENU, whichever side: Windows reports
// AltGr as left Ctrl with right Alt, so AltGr holds both and counts.
KeyPress translateWin32Key(unsigned virtualKey, std::span<const std::uint8_t, 256> keyState, bool typesCharacter);

}  // namespace graphics
