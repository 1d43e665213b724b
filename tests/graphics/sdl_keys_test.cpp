// How SDL key events are named for the key rule, fed the key symbols and
// modifier states SDL reports.
#include "sdl_keys.h"

#include <gtest/gtest.h>

namespace {

using graphics::KeyKind;

struct SdlKeyCase {
    const char* name;
    SDL_Keycode sym;
    Uint16 mod;
    KeyKind kind;
    int functionNumber;
    bool endsWait;
};

TEST(SdlKeys, NameEachPressForTheKeyRule)
{
    const SdlKeyCase cases[] = {
        {"letter", SDLK_a, KMOD_NONE, KeyKind::typesCharacter, 0, true},
        {"shifted letter", SDLK_a, KMOD_LSHIFT, KeyKind::typesCharacter, 0, true},
        {"Ctrl+letter", SDLK_c, KMOD_LCTRL, KeyKind::typesCharacter, 0, true},
        {"left Alt+letter", SDLK_x, KMOD_LALT, KeyKind::typesCharacter, 0, false},
        // SDL reports AltGr as the right Alt key, which types characters.
        {"AltGr+letter", SDLK_q, KMOD_RALT, KeyKind::typesCharacter, 0, true},
        {"space", SDLK_SPACE, KMOD_NONE, KeyKind::typesCharacter, 0, true},
        {"digit on the keypad", SDLK_KP_7, KMOD_NUM, KeyKind::typesCharacter, 0, true},
        {"Return", SDLK_RETURN, KMOD_NONE, KeyKind::enter, 0, true},
        {"keypad Enter", SDLK_KP_ENTER, KMOD_NONE, KeyKind::enter, 0, true},
        {"Esc", SDLK_ESCAPE, KMOD_NONE, KeyKind::escape, 0, true},
        {"Backspace", SDLK_BACKSPACE, KMOD_NONE, KeyKind::backspace, 0, true},
        {"Tab", SDLK_TAB, KMOD_NONE, KeyKind::tab, 0, true},
        {"F1", SDLK_F1, KMOD_NONE, KeyKind::function, 1, true},
        {"F10", SDLK_F10, KMOD_NONE, KeyKind::function, 10, false},
        {"F12", SDLK_F12, KMOD_NONE, KeyKind::function, 12, true},
        {"F13", SDLK_F13, KMOD_NONE, KeyKind::function, 13, false},
        {"Page Down", SDLK_PAGEDOWN, KMOD_NONE, KeyKind::cursor, 0, true},
        {"Left", SDLK_LEFT, KMOD_NONE, KeyKind::cursor, 0, true},
        {"Delete", SDLK_DELETE, KMOD_NONE, KeyKind::editing, 0, true},
        {"Insert", SDLK_INSERT, KMOD_NONE, KeyKind::editing, 0, true},
        {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, KeyKind::modifier, 0, false},
        {"AltGr alone", SDLK_MODE, KMOD_MODE, KeyKind::modifier, 0, false},
        {"Caps Lock", SDLK_CAPSLOCK, KMOD_NONE, KeyKind::modifier, 0, false},
        {"Print Screen", SDLK_PRINTSCREEN, KMOD_NONE, KeyKind::other, 0, false},
        {"volume up", SDLK_VOLUMEUP, KMOD_NONE, KeyKind::other, 0, false},
    };
    for (const SdlKeyCase& c : cases) {
        SDL_Keysym key{};
        key.sym = c.sym;
        key.mod = c.mod;
        const graphics::KeyPress press = graphics::translateSdlKey(key);
        EXPECT_EQ(press.kind, c.kind) << c.name;
        EXPECT_EQ(press.functionNumber, c.functionNumber) << c.name;
        EXPECT_EQ(graphics::keyEndsWait(press), c.endsWait) << c.name;
    }
}

}  // namespace
