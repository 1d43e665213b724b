// How the SDL2 back end names a key press: SDL's key code becomes the
// keysym X and xkbcommon would give, and the keysym rule does the rest.
// Inline, so tests reach it without loading the module.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>

#include "keys/keysym_keys.h"

namespace graphics {

// The keysym of an SDL key code: a key that types a character carries that
// character as its code; the rest carry their scancode and are named here.
// A key of the typing block that the layout gives no character is a dead
// key (German ^ and the acute, French ^): SDL names it by its scancode, or
// not at all, and it types its accent. 0 for a key the rule does not know.
inline std::uint32_t sdlKeysym(const SDL_Keysym& key)
{
    const SDL_Keycode sym = key.sym;
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return keysym::f1 + static_cast<std::uint32_t>(sym - SDLK_F1);
    if (sym >= SDLK_F13 && sym <= SDLK_F24) return keysym::f1 + 12 + static_cast<std::uint32_t>(sym - SDLK_F13);
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return 0xFFB1 + static_cast<std::uint32_t>(sym - SDLK_KP_1);
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2: return keysym::returnKey;
    case SDLK_KP_ENTER: return keysym::keypadEnter;
    case SDLK_ESCAPE: return keysym::escape;
    case SDLK_BACKSPACE: return keysym::backSpace;
    case SDLK_TAB: return keysym::tab;
    case SDLK_DELETE: return keysym::deleteKey;
    case SDLK_INSERT: return keysym::insert;
    case SDLK_HOME: return 0xFF50;
    case SDLK_LEFT: return 0xFF51;
    case SDLK_UP: return 0xFF52;
    case SDLK_RIGHT: return 0xFF53;
    case SDLK_DOWN: return 0xFF54;
    case SDLK_PAGEUP: return 0xFF55;
    case SDLK_PAGEDOWN: return 0xFF56;
    case SDLK_END: return keysym::end;
    case SDLK_LSHIFT: return 0xFFE1;
    case SDLK_RSHIFT: return 0xFFE2;
    case SDLK_LCTRL: return 0xFFE3;
    case SDLK_RCTRL: return 0xFFE4;
    case SDLK_CAPSLOCK: return 0xFFE5;
    case SDLK_LALT: return 0xFFE9;
    case SDLK_RALT: return 0xFFEA;
    case SDLK_LGUI: return 0xFFEB;
    case SDLK_RGUI: return 0xFFEC;
    case SDLK_MODE: return keysym::modeSwitch;
    case SDLK_NUMLOCKCLEAR: return keysym::numLock;
    case SDLK_SCROLLLOCK: return keysym::scrollLock;
    case SDLK_KP_0: return 0xFFB0;
    case SDLK_KP_MULTIPLY: return keysym::keypadMultiply;
    case SDLK_KP_PLUS: return 0xFFAB;
    case SDLK_KP_COMMA: return 0xFFAC;
    case SDLK_KP_MINUS: return 0xFFAD;
    case SDLK_KP_PERIOD: return 0xFFAE;
    case SDLK_KP_DIVIDE: return 0xFFAF;
    case SDLK_KP_EQUALS: return keysym::keypadEqual;
    default: break;
    }
    if (sym >= ' ' && (sym & SDLK_SCANCODE_MASK) == 0) {
        auto codePoint = static_cast<std::uint32_t>(sym);
        return codePoint < 0x100 ? codePoint : keysym::unicodeOffset + codePoint;
    }
    const SDL_Scancode code = key.scancode;
    const bool typingBlock = (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_0) ||
                             (code >= SDL_SCANCODE_MINUS && code <= SDL_SCANCODE_SLASH) ||
                             code == SDL_SCANCODE_NONUSBACKSLASH;
    if (typingBlock) return keysym::firstDeadKey;
    return 0;
}

// SDL reports AltGr as the right Alt key, so only the left one is Alt here;
// on X11 the back end reads the keysym and the real modifiers from X instead.
inline KeyPress translateSdlKey(const SDL_Keysym& key)
{
    return translateKeysym(sdlKeysym(key), (key.mod & KMOD_CTRL) != 0, (key.mod & KMOD_LALT) != 0);
}

}  // namespace graphics
