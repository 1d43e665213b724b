// How a key typed on a terminal is named for the key rule. A terminal sends
// a key as bytes: a character as itself (Ctrl+letter as its control code),
// Alt+key as Esc and the key, and cursor, editing and function keys as
// escape sequences:
//
//   Esc [ A..D, H, F        arrows, Home, End (Esc O ... on some terminals)
//   Esc O P..S              F1..F4
//   Esc [ n ~               1/7 Home, 2 Insert, 3 Delete, 4/8 End, 5 Page Up,
//                           6 Page Down, 11..15 F1..F5, 17..21 F6..F10,
//                           23, 24 F11, F12
//   Esc [ [ A..E            F1..F5 on the Linux console
//   Esc [ Z                 Shift+Tab
//   Esc [ 1 ; m X, Esc [ n ; m ~
//                           the same with modifiers: m - 1 is a bit set of
//                           Shift 1, Alt 2, Ctrl 4
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "keys/key_rule.h"

namespace graphics {

// How many bytes of `bytes` make its first key: 1 for a byte that is not
// Esc, 1 for Esc alone, 2 for Esc and a character, and the whole sequence
// for Esc [ or Esc O. 0 when the bytes end inside a sequence.
inline std::size_t terminalKeyLength(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return 0;
    if (bytes[0] != 0x1B || bytes.size() == 1) return 1;
    if (bytes[1] == 'O') return bytes.size() >= 3 ? 3 : 0;
    if (bytes[1] != '[') return 2;
    std::size_t at = 2;
    if (at < bytes.size() && bytes[at] == '[') return bytes.size() >= 4 ? 4 : 0;  // Linux console F1..F5
    for (; at < bytes.size(); ++at)
        if (bytes[at] >= 0x40 && bytes[at] <= 0x7E) return at + 1;
    return 0;
}

// Names the key the bytes of one key stand for (see terminalKeyLength).
inline KeyPress decodeTerminalKey(std::span<const std::uint8_t> bytes)
{
    KeyPress press;
    if (bytes.empty()) return press;
    const std::uint8_t first = bytes[0];
    if (first != 0x1B || bytes.size() == 1) {
        switch (first) {
        case 0x1B: press.kind = KeyKind::escape; break;
        case '\r':
        case '\n': press.kind = KeyKind::enter; break;
        case '\t': press.kind = KeyKind::tab; break;
        case 0x7F:
        case 0x08: press.kind = KeyKind::backspace; break;
        default: press.kind = KeyKind::typesCharacter; press.ctrlHeld = first < 0x20;
        }
        return press;
    }
    if (bytes[1] != '[' && bytes[1] != 'O') {
        // Alt with a key; Alt with a control code (Ctrl+letter) is Ctrl+Alt.
        press = decodeTerminalKey(bytes.subspan(1, 1));
        press.altHeld = true;
        return press;
    }
    const std::uint8_t final = bytes.back();
    if (bytes[1] == '[' && bytes.size() == 4 && bytes[2] == '[') {
        if (final >= 'A' && final <= 'E') {
            press.kind = KeyKind::function;
            press.functionNumber = 1 + (final - 'A');
        }
        return press;
    }
    // The numbers between the introducer and the final byte: n ; m.
    int numbers[2] = {0, 0};
    int count = 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == ';') {
            count = count < 1 ? 1 : 2;
        } else if (bytes[i] >= '0' && bytes[i] <= '9' && count < 2) {
            numbers[count] = numbers[count] * 10 + (bytes[i] - '0');
        }
    }
    if (numbers[1] > 1) {
        int modifiers = numbers[1] - 1;
        press.altHeld = (modifiers & 2) != 0;
        press.ctrlHeld = (modifiers & 4) != 0;
    }
    switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F': press.kind = KeyKind::cursor; return press;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        press.kind = KeyKind::function;
        press.functionNumber = 1 + (final - 'P');
        return press;
    case 'M': press.kind = KeyKind::enter; return press;  // keypad Enter in application mode
    case 'Z': press.kind = KeyKind::tab; return press;    // Shift+Tab
    case '~': break;
    default: return press;
    }
    switch (numbers[0]) {
    case 1:
    case 7:
    case 4:
    case 8:
    case 5:
    case 6: press.kind = KeyKind::cursor; return press;
    case 2:
    case 3: press.kind = KeyKind::editing; return press;
    default: break;
    }
    // 11..15 F1..F5, 17..21 F6..F10, 23..24 F11, F12, and on to F20.
    static constexpr int functionCodes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                            23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < static_cast<int>(std::size(functionCodes)); ++i) {
        if (functionCodes[i] == numbers[0]) {
            press.kind = KeyKind::function;
            press.functionNumber = i + 1;
        }
    }
    return press;
}

}  // namespace graphics
