/*
 * Asks xkbcommon what a key press means in the given keyboard state and passes the answers to the
 * shared keysym rule.
 */
#include "backends/wayland_keys.h"

#include "keys/keysym_keys.h"

namespace graphics {

KeyPress translateWaylandKey(xkb_state* state, xkb_keycode_t keycode)
{
    xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, keycode);
    // A modifier the keymap lacks gives -1, hence the test above zero.
    bool ctrlHeld = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
    bool altHeld = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
    return translateKeysym(keysym, ctrlHeld, altHeld, xkb_state_key_get_utf32(state, keycode) >= 0x20);
}

}  // namespace graphics
