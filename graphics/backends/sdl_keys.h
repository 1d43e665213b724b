// How the SDL2 back end names a key press for the portable key rule. Inline,
// so tests reach it without loading the module.
#pragma once

#include <SDL_keyboard.h>

#include "keys/key_rule.h"

namespace graphics {

inline KeyPress translateSdlKey(const SDL_Keysym& key)
{
    KeyPress press;
    press.ctrlHeld = (key.mod & KMOD_CTRL) != 0;
    // SDL reports AltGr as the right Alt key, so only the left one is Alt
    // here; on X11 the back end reads the real modifier state instead.
    press.altHeld = (key.mod & KMOD_LALT) != 0;
    SDL_Keycode sym = key.sym;
    if (sym >= SDLK_F1 && sym <= SDLK_F12) {
        press.kind = KeyKind::function;
        press.functionNumber = 1 + static_cast<int>(sym - SDLK_F1);
        return press;
    }
    if (sym >= SDLK_F13 && sym <= SDLK_F24) {
        press.kind = KeyKind::function;
        press.functionNumber = 13 + static_cast<int>(sym - SDLK_F13);
        return press;
    }
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: press.kind = KeyKind::enter; return press;
    case SDLK_ESCAPE: press.kind = KeyKind::escape; return press;
    case SDLK_BACKSPACE: press.kind = KeyKind::backspace; return press;
    case SDLK_TAB: press.kind = KeyKind::tab; return press;
    case SDLK_UP:
    case SDLK_DOWN:
    case SDLK_LEFT:
    case SDLK_RIGHT:
    case SDLK_HOME:
    case SDLK_END:
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN: press.kind = KeyKind::cursor; return press;
    case SDLK_INSERT:
    case SDLK_DELETE: press.kind = KeyKind::editing; return press;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: press.kind = KeyKind::modifier; return press;
    case SDLK_KP_0:
    case SDLK_KP_1:
    case SDLK_KP_2:
    case SDLK_KP_3:
    case SDLK_KP_4:
    case SDLK_KP_5:
    case SDLK_KP_6:
    case SDLK_KP_7:
    case SDLK_KP_8:
    case SDLK_KP_9:
    case SDLK_KP_PERIOD:
    case SDLK_KP_COMMA:
    case SDLK_KP_DIVIDE:
    case SDLK_KP_MULTIPLY:
    case SDLK_KP_MINUS:
    case SDLK_KP_PLUS:
    case SDLK_KP_EQUALS: press.kind = KeyKind::typesCharacter; return press;
    default: break;
    }
    // Keys that type a character have that character as their key code;
    // the rest carry the scancode mask.
    if (sym >= ' ' && sym != SDLK_DELETE && (sym & SDLK_SCANCODE_MASK) == 0) press.kind = KeyKind::typesCharacter;
    // A key of the typing block that the layout gives no character is a
    // dead key (German ^ and the acute, French ^): SDL names it by its
    // scancode, and it types its accent.
    SDL_Scancode code = key.scancode;
    bool typingBlock = (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_0) ||
                       (code >= SDL_SCANCODE_MINUS && code <= SDL_SCANCODE_SLASH) ||
                       code == SDL_SCANCODE_NONUSBACKSLASH;
    if ((sym == SDLK_UNKNOWN || (sym & SDLK_SCANCODE_MASK) != 0) && typingBlock) press.kind = KeyKind::typesCharacter;
    return press;
}

}  // namespace graphics
