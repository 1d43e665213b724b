// The SDL back end's key translation, fed the key symbols, scancodes and
// modifier states SDL reports, layouts with dead keys among them: a key of
// the typing block that the layout gives no character comes with its
// scancode as its key code, or none.
#include "backends/sdl_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "keys/key_rule.h"

using graphics::KeyKind;

namespace {

// A row for keys that the symbol and the modifier state alone must decide. It has no scancode
// field, so the dead keys, which depend on the scancode, stand in SdlKeyCase below.
struct SdlKeyRow {
    const char* name;
    SDL_Keycode sym;
    Uint16 mod;
    KeyKind kind;
    // The number of the F key, as 13 for SDLK_F13; 0 wherever the kind is not function.
    int functionNumber;
    // The kind alone does not settle this: a plain letter gives true and one with left Alt false,
    // F12 gives true but F10 and F13 false.
    bool endsWait;
};

TEST(SdlKeys, NameEachPressForTheKeyRule)
{
    const SdlKeyRow rows[] = {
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
    for (const SdlKeyRow& c : rows) {
        // The braces zero the fields that are not set below, so the scancode is
        // SDL_SCANCODE_UNKNOWN and cannot help the translation.
        SDL_Keysym key{};
        key.sym = c.sym;
        key.mod = c.mod;
        const graphics::KeyPress press = graphics::translateSdlKey(key);
        EXPECT_EQ(press.kind, c.kind) << c.name;
        EXPECT_EQ(press.functionNumber, c.functionNumber) << c.name;
        // Asks the rule about the translated press, not one made by hand, so a lost modifier
        // shows: left Alt+letter has the same kind and number as a plain letter and differs here
        // alone.
        EXPECT_EQ(graphics::keyEndsWait(press), c.endsWait) << c.name;
    }
}

// Adds the scancode, which decides where the symbol tells nothing: SDLK_UNKNOWN with
// SDL_SCANCODE_LEFTBRACKET must be a character, with SDL_SCANCODE_INTERNATIONAL1 it must be other.
struct SdlKeyCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores; GoogleTest rejects the spaces and plus signs that the table above can use.
    const char* name;
    SDL_Scancode scancode;
    // For a dead key SDL_SCANCODE_TO_KEYCODE sets bit 30 on the scancode: SDL_SCANCODE_GRAVE is
    // 0x35, so the symbol is 0x40000035, which is no character.
    SDL_Keycode sym;
    Uint16 mod;
    KeyKind kind;
    bool endsWait;
};

class SdlKey : public testing::TestWithParam<SdlKeyCase> {};

// Function numbers are not compared here; the f10 case checks kind and wait only.
TEST_P(SdlKey, TranslatesToTheNeutralKeyAndItsRule)
{
    const SdlKeyCase& c = GetParam();
    // Positional, in SDL's field order: scancode, sym, mod and a last unused field.
    SDL_Keysym key{c.scancode, c.sym, c.mod, 0};
    graphics::KeyPress press = graphics::translateSdlKey(key);
    EXPECT_EQ(press.kind, c.kind);
    EXPECT_EQ(graphics::keyEndsWait(press), c.endsWait);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SdlKey,
    testing::Values(SdlKeyCase{"letter", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, KeyKind::typesCharacter, true},
                    SdlKeyCase{"deadKeyLeftOf1", SDL_SCANCODE_GRAVE, SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_GRAVE),
                               KMOD_NONE, KeyKind::typesCharacter, true},
                    SdlKeyCase{"deadKeyLeftOfBackspace", SDL_SCANCODE_EQUALS,
                               SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_EQUALS), KMOD_NONE, KeyKind::typesCharacter, true},
                    SdlKeyCase{"deadKeyRightOfP", SDL_SCANCODE_LEFTBRACKET, SDLK_UNKNOWN, KMOD_NONE,
                               KeyKind::typesCharacter, true},
                    SdlKeyCase{"deadKeyWithAlt", SDL_SCANCODE_GRAVE, SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_GRAVE),
                               KMOD_LALT, KeyKind::typesCharacter, false},
                    SdlKeyCase{"f10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, KeyKind::function, false},
                    SdlKeyCase{"menu", SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, KMOD_NONE, KeyKind::other, false},
                    SdlKeyCase{"unknownOutsideTypingBlock", SDL_SCANCODE_INTERNATIONAL1, SDLK_UNKNOWN, KMOD_NONE,
                               KeyKind::other, false},
                    SdlKeyCase{"shiftAlone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_NONE, KeyKind::modifier, false}),
    [](const testing::TestParamInfo<SdlKeyCase>& info) { return std::string(info.param.name); });

}  // namespace
