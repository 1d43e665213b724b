// How the Wayland back end names a key press. Compositors send evdev key
// codes and an XKB keymap; xkbcommon turns them into keysyms the way X does,
// and the keysym rule (keys/keysym_keys.h) gives the same answer on both
// window systems.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include "keys/key_rule.h"

namespace graphics {

// The press of the key with XKB keycode keycode (an evdev code + 8) in state,
// the keyboard's state just before the press: its keysym with Shift, Num
// Lock and the level-3 key (AltGr) applied, and Ctrl and Alt from the
// Control and Mod1 modifiers only, so AltGr is not Alt.
KeyPress translateWaylandKey(xkb_state* state, xkb_keycode_t keycode);

}  // namespace graphics
