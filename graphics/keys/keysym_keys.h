// How a keysym names a key press for the key rule. X11, xkbcommon (Wayland)
// and SDL on X all speak keysyms, the X protocol's key names, so one
// translation serves them all; each back end only finds the keysym its
// window system gives for the press, with Shift, Num Lock and AltGr already
// applied, and which of Ctrl and Alt are held.
//
// The values are the X protocol's own (keysymdef.h), written out here so the
// rule needs no window system's header:
//
//   0x0020..0xFDFF   characters of some script (Latin-1 is 0x20..0xFF)
//   0x01000000 + cp  the character with Unicode code point cp
//   0xFE01..0xFE13   ISO lock and level shifts (AltGr is 0xFE03)
//   0xFE50..0xFE93   dead keys, which type their accent
//   0xFF08..0xFFFF   named keys: editing, cursor, keypad, F1..F35, modifiers
#pragma once

#include <cstdint>

#include "keys/key_rule.h"

namespace graphics {

namespace keysym {
constexpr std::uint32_t backSpace = 0xFF08, tab = 0xFF09, returnKey = 0xFF0D, escape = 0xFF1B, deleteKey = 0xFFFF;
constexpr std::uint32_t home = 0xFF50, end = 0xFF57;  // Home, Left, Up, Right, Down, Page Up, Page Down, End
constexpr std::uint32_t insert = 0xFF63, modeSwitch = 0xFF7E, numLock = 0xFF7F, scrollLock = 0xFF14;
constexpr std::uint32_t keypadSpace = 0xFF80, keypadTab = 0xFF89, keypadEnter = 0xFF8D;
constexpr std::uint32_t keypadHome = 0xFF95, keypadEnd = 0xFF9C;  // with Num Lock off: Home .. End as above
constexpr std::uint32_t keypadInsert = 0xFF9E, keypadDelete = 0xFF9F;
constexpr std::uint32_t keypadMultiply = 0xFFAA, keypadNine = 0xFFB9, keypadEqual = 0xFFBD;
constexpr std::uint32_t f1 = 0xFFBE, f35 = 0xFFE0;
constexpr std::uint32_t shiftLeft = 0xFFE1, hyperRight = 0xFFEE;  // Shift, Ctrl, Caps Lock, Meta, Alt, Super, Hyper
constexpr std::uint32_t isoLock = 0xFE01, isoLevel5Lock = 0xFE13, isoLeftTab = 0xFE20, isoEnter = 0xFE34;
constexpr std::uint32_t firstDeadKey = 0xFE50, lastDeadKey = 0xFE93;
constexpr std::uint32_t unicodeOffset = 0x01000000;
}  // namespace keysym

// Whether the keysym stands for a character: one of a script's, or a
// Unicode keysym of a printable code point.
constexpr bool isCharacterKeysym(std::uint32_t sym)
{
    if (sym >= 0x20 && sym < 0xFE00) return sym != 0x7F;
    if ((sym & 0xFF000000U) != keysym::unicodeOffset) return false;
    std::uint32_t codePoint = sym & 0x00FFFFFFU;
    return codePoint >= 0x20 && (codePoint < 0x7F || codePoint > 0x9F) && codePoint <= 0x10FFFF;
}

// sym is the press's keysym; ctrlHeld and altHeld are the Control and Alt
// (Mod1) modifiers only, so AltGr is not Alt; typesCharacter says whether
// the keymap gives the press a character, for the rare keysym outside the
// character ranges that types one (Linefeed). A dead key counts as typing
// its accent.
constexpr KeyPress translateKeysym(std::uint32_t sym, bool ctrlHeld, bool altHeld, bool typesCharacter = false)
{
    KeyPress press;
    press.ctrlHeld = ctrlHeld;
    press.altHeld = altHeld;
    auto named = [&](KeyKind kind) {
        press.kind = kind;
        return press;
    };
    using namespace keysym;
    if (sym >= f1 && sym <= f35) {
        press.kind = KeyKind::function;
        press.functionNumber = 1 + static_cast<int>(sym - f1);
        return press;
    }
    if (sym == returnKey || sym == keypadEnter || sym == isoEnter) return named(KeyKind::enter);
    if (sym == escape) return named(KeyKind::escape);
    if (sym == backSpace) return named(KeyKind::backspace);
    if (sym == tab || sym == keypadTab || sym == isoLeftTab) return named(KeyKind::tab);
    if ((sym >= home && sym <= end) || (sym >= keypadHome && sym <= keypadEnd)) return named(KeyKind::cursor);
    if (sym == insert || sym == deleteKey || sym == keypadInsert || sym == keypadDelete) return named(KeyKind::editing);
    if ((sym >= shiftLeft && sym <= hyperRight) || (sym >= isoLock && sym <= isoLevel5Lock) || sym == modeSwitch ||
        sym == numLock || sym == scrollLock)
        return named(KeyKind::modifier);
    if ((sym >= firstDeadKey && sym <= lastDeadKey) || sym == keypadSpace ||
        (sym >= keypadMultiply && sym <= keypadNine) || sym == keypadEqual || typesCharacter || isCharacterKeysym(sym))
        return named(KeyKind::typesCharacter);
    return named(KeyKind::other);
}

}  // namespace graphics
