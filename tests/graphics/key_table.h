// One table of key presses that every key translation is run through, so
// the back ends cannot drift apart on which keys end the wait. A row names a
// press the way each input source reports it; a source that cannot report
// the press leaves its column empty.
#pragma once

#include <cstdint>
#include <span>

#include "keys/key_rule.h"

namespace keytable {

using graphics::KeyKind;

// The modifiers held, as a user presses them. AltGr is held as what each
// source reports for it: level 3 on X, left Ctrl with right Alt on Windows,
// the AltGraph state in a browser on Linux.
enum Modifiers : unsigned { none = 0, ctrl = 1, alt = 2, altGr = 4, shift = 8 };

struct Row {
    const char* name;
    bool endsWait;
    KeyKind kind;
    int functionNumber;
    unsigned modifiers;
    std::uint32_t keysym;       // X11 / xkbcommon, with Shift and AltGr applied; 0: none
    unsigned virtualKey;        // Windows; 0: none
    bool layoutGivesCharacter;  // for the Windows OEM keys
    const char* terminal;       // the bytes a terminal sends; nullptr: none
    const char* webKey;         // a browser's KeyboardEvent.key, UTF-8; nullptr: none
    const char* webCode;        // and its .code
};

// clang-format off
inline constexpr Row rows[] = {
    // Keys that type a character.
    {"letter",            true,  KeyKind::typesCharacter, 0, none,  'a',        'A',  true,  "a", "a", "KeyA"},
    {"shiftedLetter",     true,  KeyKind::typesCharacter, 0, shift, 'A',        'A',  true,  "A", "A", "KeyA"},
    {"digit",             true,  KeyKind::typesCharacter, 0, none,  '7',        '7',  true,  "7", "7", "Digit7"},
    {"space",             true,  KeyKind::typesCharacter, 0, none,  ' ',        0x20, true,  " ", " ", "Space"},
    {"punctuation",       true,  KeyKind::typesCharacter, 0, shift, '~',        0xC0, true,  "~", "~", "Backquote"},
    {"latin1Letter",      true,  KeyKind::typesCharacter, 0, none,  0xE9,       0,    false, "\xC3\xA9", "\xC3\xA9", "Digit2"},
    {"cyrillicLetter",    true,  KeyKind::typesCharacter, 0, none,  0x6C1,      0,    false, "\xD0\xB0", "\xD0\xB0", "KeyF"},
    {"unicodeKeysym",     true,  KeyKind::typesCharacter, 0, none,  0x010020AC, 0,    false, "\xE2\x82\xAC", "\xE2\x82\xAC", "KeyE"},
    {"ctrlLetter",        true,  KeyKind::typesCharacter, 0, ctrl,  'c',        'C',  true,  "\x03", "c", "KeyC"},
    {"ctrlAltLetter",     true,  KeyKind::typesCharacter, 0, ctrl | alt, 'x',   'X',  true,  "\x1B\x18", "x", "KeyX"},
    {"altLetter",         false, KeyKind::typesCharacter, 0, alt,   'f',        'F',  true,  "\x1B" "f", "f", "KeyF"},
    {"altGrCharacter",    true,  KeyKind::typesCharacter, 0, altGr, '@',        'Q',  true,  "@", "@", "KeyQ"},
    {"oemComma",          true,  KeyKind::typesCharacter, 0, none,  ',',        0xBC, true,  ",", ",", "Comma"},
    {"keypadDigit",       true,  KeyKind::typesCharacter, 0, none,  0xFFB4,     0x64, true,  nullptr, "4", "Numpad4"},
    {"keypadOperator",    true,  KeyKind::typesCharacter, 0, none,  0xFFAB,     0x6B, true,  nullptr, "+", "NumpadAdd"},
    {"keypadEqual",       true,  KeyKind::typesCharacter, 0, none,  0xFFBD,     0,    false, nullptr, "=", "NumpadEqual"},
    {"linefeedThatTypes", true,  KeyKind::typesCharacter, 0, none,  0xFF0A,     0,    true,  nullptr, nullptr, nullptr},
    // A dead key types its accent, alone or on the next letter.
    {"deadAcute",         true,  KeyKind::typesCharacter, 0, none,  0xFE51,     0xDD, true,  nullptr, "Dead", "Quote"},
    {"deadCircumflex",    true,  KeyKind::typesCharacter, 0, none,  0xFE52,     0xDC, true,  nullptr, "Dead", "BracketLeft"},
    {"deadKeyWithAlt",    false, KeyKind::typesCharacter, 0, alt,   0xFE52,     0xDC, true,  nullptr, "Dead", "BracketLeft"},
    // Keys the rule names; their text (CR, BS, ESC, TAB, DEL) does not make
    // them plain characters.
    {"return",            true,  KeyKind::enter,     0, none,  0xFF0D, 0x0D, false, "\r", "Enter", "Enter"},
    {"keypadEnter",       true,  KeyKind::enter,     0, none,  0xFF8D, 0,    false, "\x1BOM", "Enter", "NumpadEnter"},
    {"escape",            true,  KeyKind::escape,    0, none,  0xFF1B, 0x1B, false, "\x1B", "Escape", "Escape"},
    {"altEscape",         false, KeyKind::escape,    0, alt,   0xFF1B, 0x1B, false, "\x1B\x1B", "Escape", "Escape"},
    {"backspace",         true,  KeyKind::backspace, 0, none,  0xFF08, 0x08, false, "\x7F", "Backspace", "Backspace"},
    {"tab",               true,  KeyKind::tab,       0, none,  0xFF09, 0x09, false, "\t", "Tab", "Tab"},
    {"shiftTab",          true,  KeyKind::tab,       0, shift, 0xFE20, 0x09, false, "\x1B[Z", "Tab", "Tab"},
    {"insert",            true,  KeyKind::editing,   0, none,  0xFF63, 0x2D, false, "\x1B[2~", "Insert", "Insert"},
    {"delete",            true,  KeyKind::editing,   0, none,  0xFFFF, 0x2E, false, "\x1B[3~", "Delete", "Delete"},
    {"keypadDelete",      true,  KeyKind::editing,   0, none,  0xFF9F, 0,    false, nullptr, "Delete", "NumpadDecimal"},
    // Cursor keys, the keypad's with Num Lock off.
    {"left",              true,  KeyKind::cursor,    0, none,  0xFF51, 0x25, false, "\x1B[D", "ArrowLeft", "ArrowLeft"},
    {"up",                true,  KeyKind::cursor,    0, none,  0xFF52, 0x26, false, "\x1BOA", "ArrowUp", "ArrowUp"},
    {"home",              true,  KeyKind::cursor,    0, none,  0xFF50, 0x24, false, "\x1B[1~", "Home", "Home"},
    {"end",               true,  KeyKind::cursor,    0, none,  0xFF57, 0x23, false, "\x1B[F", "End", "End"},
    {"pageUp",            true,  KeyKind::cursor,    0, none,  0xFF55, 0x21, false, "\x1B[5~", "PageUp", "PageUp"},
    {"pageDown",          true,  KeyKind::cursor,    0, none,  0xFF56, 0x22, false, "\x1B[6~", "PageDown", "PageDown"},
    {"keypadUp",          true,  KeyKind::cursor,    0, none,  0xFF97, 0,    false, nullptr, "ArrowUp", "Numpad8"},
    {"ctrlRight",         true,  KeyKind::cursor,    0, ctrl,  0xFF53, 0x27, false, "\x1B[1;5C", "ArrowRight", "ArrowRight"},
    {"altUp",             false, KeyKind::cursor,    0, alt,   0xFF52, 0x26, false, "\x1B[1;3A", "ArrowUp", "ArrowUp"},
    // Function keys, numbered; F10 belongs to window menus.
    {"f1",                true,  KeyKind::function,  1,  none, 0xFFBE, 0x70, false, "\x1BOP", "F1", "F1"},
    {"f5",                true,  KeyKind::function,  5,  none, 0xFFC2, 0x74, false, "\x1B[15~", "F5", "F5"},
    {"f9",                true,  KeyKind::function,  9,  none, 0xFFC6, 0x78, false, "\x1B[20~", "F9", "F9"},
    {"f10",               false, KeyKind::function,  10, none, 0xFFC7, 0x79, false, "\x1B[21~", "F10", "F10"},
    {"shiftF10",          false, KeyKind::function,  10, shift, 0xFFC7, 0x79, false, "\x1B[21;2~", "F10", "F10"},
    {"ctrlF10",           false, KeyKind::function,  10, ctrl, 0xFFC7, 0x79, false, "\x1B[21;5~", "F10", "F10"},
    {"f11",               true,  KeyKind::function,  11, none, 0xFFC8, 0x7A, false, "\x1B[23~", "F11", "F11"},
    {"f12",               true,  KeyKind::function,  12, none, 0xFFC9, 0x7B, false, "\x1B[24~", "F12", "F12"},
    {"f13",               false, KeyKind::function,  13, none, 0xFFCA, 0x7C, false, "\x1B[25~", "F13", "F13"},
    {"altF4",             false, KeyKind::function,  4,  alt,  0xFFC1, 0x73, false, "\x1B[1;3S", "F4", "F4"},
    // Modifiers alone.
    {"shiftAlone",        false, KeyKind::modifier,  0, shift, 0xFFE1, 0xA0, false, nullptr, "Shift", "ShiftLeft"},
    {"controlAlone",      false, KeyKind::modifier,  0, ctrl,  0xFFE4, 0xA3, false, nullptr, "Control", "ControlLeft"},
    {"altAlone",          false, KeyKind::modifier,  0, alt,   0xFFE9, 0xA4, false, nullptr, "Alt", "AltLeft"},
    {"altGrAlone",        false, KeyKind::modifier,  0, altGr, 0xFE03, 0xA5, false, nullptr, "AltGraph", "AltRight"},
    {"superAlone",        false, KeyKind::modifier,  0, none,  0xFFEB, 0x5B, false, nullptr, "Meta", "MetaLeft"},
    {"capsLock",          false, KeyKind::modifier,  0, none,  0xFFE5, 0x14, false, nullptr, "CapsLock", "CapsLock"},
    {"numLock",           false, KeyKind::modifier,  0, none,  0xFF7F, 0x90, false, nullptr, "NumLock", "NumLock"},
    {"modeSwitch",        false, KeyKind::modifier,  0, none,  0xFF7E, 0,    false, nullptr, nullptr, nullptr},
    // Everything else.
    {"print",             false, KeyKind::other,     0, none,  0xFF61, 0x2C, false, nullptr, "PrintScreen", "PrintScreen"},
    {"pause",             false, KeyKind::other,     0, none,  0xFF13, 0x13, false, nullptr, "Pause", "Pause"},
    {"menu",              false, KeyKind::other,     0, none,  0xFF67, 0x5D, false, nullptr, "ContextMenu", "ContextMenu"},
    {"keypadBegin",       false, KeyKind::other,     0, none,  0xFF9D, 0x0C, false, "\x1B[E", "Clear", "Numpad5"},
    {"oemWithoutCharacter", false, KeyKind::other,   0, none,  0,      0xDF, false, nullptr, nullptr, nullptr},
    {"unicodeControl",    false, KeyKind::other,     0, none,  0x01000085, 0, false, nullptr, nullptr, nullptr},
    {"mediaKey",          false, KeyKind::other,     0, none,  0x1008FF14, 0xB3, false, nullptr, "MediaPlayPause", "MediaPlayPause"},
};
// clang-format on

}  // namespace keytable
