#include "backends/wayland_keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <iterator>

namespace graphics {

namespace {

struct KeysymRange {
    xkb_keysym_t first;
    xkb_keysym_t last;
    KeyKind kind;
};

// Ranges of keysyms whose kind does not depend on the text they give.
constexpr KeysymRange namedKeys[] = {
    {XKB_KEY_Return, XKB_KEY_Return, KeyKind::enter},
    {XKB_KEY_KP_Enter, XKB_KEY_KP_Enter, KeyKind::enter},
    {XKB_KEY_ISO_Enter, XKB_KEY_ISO_Enter, KeyKind::enter},
    {XKB_KEY_Escape, XKB_KEY_Escape, KeyKind::escape},
    {XKB_KEY_BackSpace, XKB_KEY_BackSpace, KeyKind::backspace},
    {XKB_KEY_Tab, XKB_KEY_Tab, KeyKind::tab},
    {XKB_KEY_KP_Tab, XKB_KEY_KP_Tab, KeyKind::tab},
    {XKB_KEY_ISO_Left_Tab, XKB_KEY_ISO_Left_Tab, KeyKind::tab},
    // Home, the arrows, Page Up and Down, End; then the keypad's, which
    // is what it gives with Num Lock off.
    {XKB_KEY_Home, XKB_KEY_End, KeyKind::cursor},
    {XKB_KEY_KP_Home, XKB_KEY_KP_End, KeyKind::cursor},
    {XKB_KEY_Insert, XKB_KEY_Insert, KeyKind::editing},
    {XKB_KEY_Delete, XKB_KEY_Delete, KeyKind::editing},
    {XKB_KEY_KP_Insert, XKB_KEY_KP_Delete, KeyKind::editing},
    {XKB_KEY_Shift_L, XKB_KEY_Hyper_R, KeyKind::modifier},
    {XKB_KEY_ISO_Lock, XKB_KEY_ISO_Level5_Lock, KeyKind::modifier},
    {XKB_KEY_Mode_switch, XKB_KEY_Mode_switch, KeyKind::modifier},
    {XKB_KEY_Num_Lock, XKB_KEY_Num_Lock, KeyKind::modifier},
    {XKB_KEY_Scroll_Lock, XKB_KEY_Scroll_Lock, KeyKind::modifier},
    // A dead key types its accent, alone or on the next letter.
    {XKB_KEY_dead_grave, XKB_KEY_dead_longsolidusoverlay, KeyKind::typesCharacter},
    {XKB_KEY_KP_Space, XKB_KEY_KP_Space, KeyKind::typesCharacter},
    {XKB_KEY_KP_Multiply, XKB_KEY_KP_9, KeyKind::typesCharacter},
    {XKB_KEY_KP_Equal, XKB_KEY_KP_Equal, KeyKind::typesCharacter},
};

// Legacy keysyms below 0xFE00 are characters of some script; Unicode
// keysyms carry their code point above 0x01000000.
bool isCharacterKeysym(xkb_keysym_t keysym)
{
    if (keysym >= 0x20 && keysym < 0xFE00) return keysym != 0x7F;
    if ((keysym & 0xFF000000U) != 0x01000000U) return false;
    xkb_keysym_t codePoint = keysym & 0x00FFFFFFU;
    return codePoint >= 0x20 && (codePoint < 0x7F || codePoint > 0x9F) && codePoint <= 0x10FFFF;
}

}  // namespace

KeyPress classifyWaylandKeysym(xkb_keysym_t keysym, bool ctrlHeld, bool altHeld, bool typesCharacter)
{
    KeyPress press;
    press.ctrlHeld = ctrlHeld;
    press.altHeld = altHeld;
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35) {
        press.kind = KeyKind::function;
        press.functionNumber = 1 + static_cast<int>(keysym - XKB_KEY_F1);
        return press;
    }
    for (const KeysymRange& range : namedKeys) {
        if (keysym < range.first || keysym > range.last) continue;
        press.kind = range.kind;
        return press;
    }
    if (typesCharacter || isCharacterKeysym(keysym)) press.kind = KeyKind::typesCharacter;
    return press;
}

KeyPress translateWaylandKey(xkb_state* state, xkb_keycode_t keycode)
{
    xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, keycode);
    bool ctrlHeld = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
    bool altHeld = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
    char text[16];
    bool typesCharacter = xkb_state_key_get_utf8(state, keycode, text, sizeof text) > 0;
    return classifyWaylandKeysym(keysym, ctrlHeld, altHeld, typesCharacter);
}

}  // namespace graphics
