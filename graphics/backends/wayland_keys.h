// How the Wayland back end names a key press for the portable key rule.
// Compositors send evdev key codes and an XKB keymap; xkbcommon turns them
// into keysyms and text the way X does, so the rule gets the same answer on
// both window systems.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include "keys/key_rule.h"

namespace graphics {

// keysym is the press's keysym with Shift, Num Lock and the level-3 key
// (AltGr) applied; typesCharacter says whether the press produced text.
// Ctrl and Alt are the Control and Mod1 modifiers only: AltGr is not Alt.
KeyPress classifyWaylandKeysym(xkb_keysym_t keysym, bool ctrlHeld, bool altHeld, bool typesCharacter);

// The press of the key with XKB keycode keycode (an evdev code + 8) in state,
// the keyboard's state just before the press.
KeyPress translateWaylandKey(xkb_state* state, xkb_keycode_t keycode);

}  // namespace graphics
