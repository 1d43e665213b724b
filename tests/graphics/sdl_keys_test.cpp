// The SDL back end's key translation, for what SDL reports on layouts with
// dead keys: a key of the typing block that the layout gives no character
// comes with its scancode as its key code, or none.
#include <gtest/gtest.h>

#include <string>

#include "keys.h"
#include "sdl_keys.h"

using graphics::KeyKind;

namespace {

struct SdlKeyCase {
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode sym;
    Uint16 mod;
    KeyKind kind;
    bool endsWait;
};

class SdlKey : public testing::TestWithParam<SdlKeyCase> {};

TEST_P(SdlKey, TranslatesToTheNeutralKeyAndItsRule)
{
    const SdlKeyCase& c = GetParam();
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
