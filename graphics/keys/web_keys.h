// How the browser back end, and the page without a screen, name a key press
// for the portable key rule. Pure, so tests run it without a browser.
#pragma once

#include <cstddef>
#include <string_view>

#include "keys/key_rule.h"

namespace graphics {

// One code point of UTF-8: a lead byte and its continuation bytes.
inline bool isOneCodePoint(std::string_view text)
{
    if (text.empty()) return false;
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    return length == text.size();
}

namespace webkeys {

struct Named {
    std::string_view name;
    KeyKind kind;
};

// The names a key value and a key code share; codes add a side ("ShiftLeft").
inline constexpr Named namedKeys[] = {
    {"Enter", KeyKind::enter},       {"Escape", KeyKind::escape},       {"Backspace", KeyKind::backspace},
    {"Tab", KeyKind::tab},           {"ArrowUp", KeyKind::cursor},      {"ArrowDown", KeyKind::cursor},
    {"ArrowLeft", KeyKind::cursor},  {"ArrowRight", KeyKind::cursor},   {"Home", KeyKind::cursor},
    {"End", KeyKind::cursor},        {"PageUp", KeyKind::cursor},       {"PageDown", KeyKind::cursor},
    {"Insert", KeyKind::editing},    {"Delete", KeyKind::editing},      {"Shift", KeyKind::modifier},
    {"Control", KeyKind::modifier},  {"Alt", KeyKind::modifier},        {"AltGraph", KeyKind::modifier},
    {"Meta", KeyKind::modifier},     {"OS", KeyKind::modifier},         {"Super", KeyKind::modifier},
    {"Hyper", KeyKind::modifier},    {"Fn", KeyKind::modifier},         {"FnLock", KeyKind::modifier},
    {"CapsLock", KeyKind::modifier}, {"NumLock", KeyKind::modifier},    {"ScrollLock", KeyKind::modifier},
    {"Symbol", KeyKind::modifier},   {"SymbolLock", KeyKind::modifier},
};

// The codes of the keys that type a character on every layout, bar the
// letters, digits and keypad keys, which go by their prefix.
inline constexpr std::string_view characterCodes[] = {
    "Space",          "Minus",        "Equal",       "BracketLeft",   "BracketRight", "Backslash",
    "Semicolon",      "Quote",        "Backquote",   "Comma",         "Period",       "Slash",
    "IntlBackslash",  "IntlRo",       "IntlYen",     "NumpadDecimal", "NumpadAdd",    "NumpadSubtract",
    "NumpadMultiply", "NumpadDivide", "NumpadEqual", "NumpadComma",
};

// "F1" .. "F24" give their number, anything else 0.
inline int functionNumber(std::string_view name)
{
    if (name.size() < 2 || name.size() > 3 || name[0] != 'F') return 0;
    int number = 0;
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return name[1] != '0' && number <= 24 ? number : 0;
}

inline bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A key named by a key value or a code; false when the name is none of them.
inline bool kindOfName(std::string_view name, KeyPress& press)
{
    if (int number = functionNumber(name)) {
        press.kind = KeyKind::function;
        press.functionNumber = number;
        return true;
    }
    for (const Named& entry : namedKeys) {
        if (entry.name == name) {
            press.kind = entry.kind;
            return true;
        }
    }
    return false;
}

// What the key's place on the keyboard says, for a key value the browser
// could not tell ("Unidentified").
inline void kindOfCode(std::string_view code, KeyPress& press)
{
    bool character = (startsWith(code, "Key") && code.size() == 4) || (startsWith(code, "Digit") && code.size() == 6) ||
                     (startsWith(code, "Numpad") && code.size() == 7 && code[6] >= '0' && code[6] <= '9');
    for (std::string_view known : characterCodes) character = character || code == known;
    if (character) {
        press.kind = KeyKind::typesCharacter;
        return;
    }
    if (code == "NumpadEnter") code = "Enter";
    for (std::string_view side : {std::string_view("Left"), std::string_view("Right")}) {
        if (code.size() > side.size() && code.substr(code.size() - side.size()) == side && !startsWith(code, "Arrow"))
            code.remove_suffix(side.size());
    }
    if (!kindOfName(code, press)) press.kind = KeyKind::other;
}

}  // namespace webkeys

// key and code are KeyboardEvent.key and .code, in UTF-8; ctrl and alt its
// ctrlKey and altKey; altGraph is getModifierState("AltGraph"). A key value
// is either the character the layout gives ("a", "@", " ", "é") or a name
// ("Enter", "F5", "Dead", "MediaPlayPause"); names are ASCII words, so a
// value of one code point, or with anything but ASCII in it, is a
// character. A dead key counts as typing one. When the browser could not
// name the key ("Unidentified"), its code says where it sits. AltGr is not
// Alt: browsers on Windows report it as Ctrl with Alt, elsewhere as the
// AltGraph state, and either way it types characters.
inline KeyPress translateWebKey(std::string_view key, std::string_view code, bool ctrl, bool alt, bool altGraph)
{
    KeyPress press;
    press.ctrlHeld = ctrl;
    press.altHeld = alt && !altGraph;
    if (isOneCodePoint(key) || key == "Dead") {
        press.kind = KeyKind::typesCharacter;
        return press;
    }
    if (key.empty() || key == "Unidentified") {
        webkeys::kindOfCode(code, press);
        return press;
    }
    if (webkeys::kindOfName(key, press)) return press;
    bool ascii = true;
    for (char c : key) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    press.kind = ascii ? KeyKind::other : KeyKind::typesCharacter;
    return press;
}

}  // namespace graphics
