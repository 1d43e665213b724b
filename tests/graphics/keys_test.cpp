// Which keys end the wait, and every key translation run through one table
// of presses (key_table.h), so they cannot drift apart.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "key_table.h"
#include "keys/key_rule.h"
#include "keys/keysym_keys.h"
#include "keys/terminal_keys.h"
#include "keys/web_keys.h"
#include "keys/win32_keys.h"

#if __has_include(<X11/keysym.h>)
#include <X11/keysym.h>
// The keysym rule's values are the X protocol's own.
static_assert(graphics::keysym::returnKey == XK_Return && graphics::keysym::isoEnter == XK_ISO_Enter);
// These are checked while compiling, and only where the X headers can be included; elsewhere the
// tests below still run on the rule's own values.
static_assert(graphics::keysym::f1 == XK_F1 && graphics::keysym::f35 == XK_F35);
static_assert(graphics::keysym::home == XK_Home && graphics::keysym::end == XK_End);
static_assert(graphics::keysym::keypadHome == XK_KP_Home && graphics::keysym::keypadEnd == XK_KP_End);
static_assert(graphics::keysym::shiftLeft == XK_Shift_L && graphics::keysym::hyperRight == XK_Hyper_R);
static_assert(graphics::keysym::firstDeadKey == XK_dead_grave &&
              graphics::keysym::lastDeadKey == XK_dead_longsolidusoverlay);
static_assert(graphics::keysym::keypadMultiply == XK_KP_Multiply && graphics::keysym::keypadNine == XK_KP_9);
#endif

namespace {

using graphics::KeyKind;
using keytable::Row;

// Tests the rule by itself, on presses built by hand, so a failure here points at keyEndsWait and
// not at a translation.
TEST(KeyRule, CountsTypingFunctionCursorAndEditingKeysOnly)
{
    struct RuleRow {
        graphics::KeyPress press;
        bool endsWait;
    };
    // A press lists its kind, function number, Ctrl and Alt, and fields left out keep their
    // defaults. Alt alone stops a key from counting, but Alt together with Ctrl does not, because
    // that is how AltGr arrives on Windows.
    const RuleRow rows[] = {
        {{KeyKind::typesCharacter}, true},
        {{KeyKind::typesCharacter, 0, true, false}, true},   // Ctrl+letter
        {{KeyKind::typesCharacter, 0, false, true}, false},  // Alt+letter
        {{KeyKind::typesCharacter, 0, true, true}, true},    // Ctrl+Alt+letter, AltGr on Windows
        {{KeyKind::enter}, true},
        {{KeyKind::escape}, true},
        {{KeyKind::backspace}, true},
        {{KeyKind::tab}, true},
        {{KeyKind::cursor}, true},
        {{KeyKind::editing}, true},
        {{KeyKind::cursor, 0, false, true}, false},
        {{KeyKind::function, 1}, true},
        {{KeyKind::function, 9}, true},
        {{KeyKind::function, 10}, false},
        {{KeyKind::function, 11}, true},
        {{KeyKind::function, 12}, true},
        {{KeyKind::function, 13}, false},
        {{KeyKind::modifier}, false},
        {{KeyKind::other}, false},
    };
    for (const RuleRow& row : rows)
        EXPECT_EQ(graphics::keyEndsWait(row.press), row.endsWait)
            << "kind " << static_cast<int>(row.press.kind) << " F" << row.press.functionNumber << " ctrl "
            << row.press.ctrlHeld << " alt " << row.press.altHeld;
}

// Shared by the table tests of all four sources. The rule is asked about the translated press, not
// the row, so a lost modifier shows up too: if altLetter came through without its Alt, kind and
// number would still match, but the press would end the wait where the row says it must not.
void expectPress(const Row& row, const graphics::KeyPress& press, const char* source)
{
    EXPECT_EQ(press.kind, row.kind) << row.name << " from " << source;
    EXPECT_EQ(press.functionNumber, row.functionNumber) << row.name << " from " << source;
    EXPECT_EQ(graphics::keyEndsWait(press), row.endsWait) << row.name << " from " << source;
}

TEST(KeyTable, KeysymsAsXAndXkbcommonGiveThem)
{
    for (const Row& row : keytable::rows) {
        // A keysym of 0 normally means that X cannot report the press, so the row is skipped. One
        // such row is let through to check that 0 itself translates to a key of no interest.
        if (!row.keysym && std::strcmp(row.name, "oemWithoutCharacter") != 0) continue;
        const bool ctrl = (row.modifiers & keytable::ctrl) != 0;
        const bool alt = (row.modifiers & keytable::alt) != 0;
        // AltGr is not passed, as the table's keysyms already have it applied. The layout flag is:
        // linefeedThatTypes has it set and must come out as typing a character.
        const graphics::KeyPress press = graphics::translateKeysym(row.keysym, ctrl, alt, row.layoutGivesCharacter);
        // Only the kind is compared here, and the shared checks are left to rows with a real
        // keysym.
        if (row.keysym == 0) {
            EXPECT_EQ(press.kind, KeyKind::other) << "no keysym";
            continue;
        }
        expectPress(row, press, "keysym");
        // An AltGr row must report neither modifier, since its bit is separate from those of Ctrl
        // and Alt.
        EXPECT_EQ(press.ctrlHeld, ctrl) << row.name;
        EXPECT_EQ(press.altHeld, alt) << row.name;
    }
}

// A key state as GetKeyboardState gives it: the side-neutral Shift, Ctrl and
// Alt go down with either side; AltGr is left Ctrl with right Alt.
std::array<std::uint8_t, 256> windowsKeyState(unsigned modifiers)
{
    namespace vk = graphics::virtualKey;
    // Starts with all 256 keys up, so only the modifiers of the row are down.
    std::array<std::uint8_t, 256> state{};
    // The high bit, 0x80, marks a key as down. Both entries are set because a translation may look
    // at either the side's key or the neutral one.
    auto press = [&](unsigned key, unsigned either) { state[key] = state[either] = 0x80; };
    if (modifiers & keytable::shift) press(vk::leftShift, vk::shift);
    // For an AltGr row this and the rightMenu line below both apply, leaving Ctrl and Alt down
    // together. With Alt alone, altGrCharacter would not end the wait.
    if (modifiers & (keytable::ctrl | keytable::altGr)) press(vk::leftControl, vk::control);
    if (modifiers & keytable::alt) press(vk::leftMenu, vk::menu);
    if (modifiers & keytable::altGr) press(vk::rightMenu, vk::menu);
    return state;
}

TEST(KeyTable, VirtualKeysAsWindowsGivesThem)
{
    for (const Row& row : keytable::rows) {
        // Rows without a virtual key, such as keypadEnter, have nothing to feed to this
        // translation.
        if (!row.virtualKey) continue;
        const auto state = windowsKeyState(row.modifiers);
        expectPress(row, graphics::translateWin32Key(row.virtualKey, state, row.layoutGivesCharacter), "Windows");
    }
}

TEST(KeyTable, TerminalBytesAsATerminalSendsThem)
{
    for (const Row& row : keytable::rows) {
        if (!row.terminal) continue;
        // strlen finds the full length because no terminal text in the table contains a zero byte.
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(row.terminal),
                                            std::strlen(row.terminal));
        // The length decides how much the decoder sees. For "\xC3\xA9" it may cover less than both
        // bytes, and that part alone must still decode as a typed character.
        const std::size_t length = graphics::terminalKeyLength(bytes);
        // A character's further UTF-8 bytes are left unread, as any key is.
        if (bytes[0] == 0x1B) {
            // Bytes left over from an escape sequence would be read as further keys: if only the
            // ESC of "\x1B[D" were taken, "[D" would follow as typing. A lone ESC must count as a
            // whole key of length 1.
            EXPECT_EQ(length, bytes.size()) << row.name << ": one key, read whole";
        }
        expectPress(row, graphics::decodeTerminalKey(bytes.first(length)), "a terminal");
    }
}

// A browser's key event: the key value is already shifted, Ctrl and Alt are
// ctrlKey and altKey, AltGr the AltGraph state alone (as on Linux).
TEST(KeyTable, KeyValuesAsBrowsersGiveThem)
{
    for (const Row& row : keytable::rows) {
        if (!row.webKey) continue;
        const bool ctrl = (row.modifiers & keytable::ctrl) != 0;
        const bool alt = (row.modifiers & keytable::alt) != 0;
        const bool altGraph = (row.modifiers & keytable::altGr) != 0;
        // AltGr goes in as its own flag, so altGrCharacter arrives with Ctrl and Alt both false
        // and must leave them so in the press, as checked below.
        const graphics::KeyPress press = graphics::translateWebKey(row.webKey, row.webCode, ctrl, alt, altGraph);
        expectPress(row, press, "a browser");
        EXPECT_EQ(press.ctrlHeld, ctrl) << row.name;
        EXPECT_EQ(press.altHeld, alt) << row.name;
    }
}

// What only a browser reports: AltGr as Windows' Ctrl with Alt beside the
// AltGraph state, a key it could not name, a value of several characters.
TEST(WebKeys, AltGrOnWindowsUnnamedKeysAndLongerValues)
{
    // Each row gives the event's key and code, the modifier states, and then the kind, function
    // number and verdict expected.
    struct WebRow {
        const char* name;
        const char* key;
        const char* code;
        bool ctrl, alt, altGraph;
        KeyKind kind;
        int functionNumber;
        bool endsWait;
    };
    // With the key "Unidentified", the code decides: "Digit4" types a character and "F7" is
    // function key 7. "Process" stays a key of no interest although its code names a letter. In
    // altWithAltGraphState the AltGraph state must outweigh Alt, which would otherwise stop the
    // character from counting. Function keys run to F24, which is recognised but does not end the
    // wait, while "F0" and "F25" are no function keys at all.
    const WebRow rows[] = {
        {"altGrOnWindows", "@", "KeyQ", true, true, true, KeyKind::typesCharacter, 0, true},
        {"altWithAltGraphState", "@", "KeyQ", false, true, true, KeyKind::typesCharacter, 0, true},
        {"unidentifiedLetter", "Unidentified", "KeyA", false, false, false, KeyKind::typesCharacter, 0, true},
        {"unidentifiedDigit", "Unidentified", "Digit4", false, false, false, KeyKind::typesCharacter, 0, true},
        {"unidentifiedKeypadDigit", "Unidentified", "Numpad7", false, false, false, KeyKind::typesCharacter, 0, true},
        {"unidentifiedSlash", "Unidentified", "Slash", false, false, false, KeyKind::typesCharacter, 0, true},
        {"unidentifiedF7", "Unidentified", "F7", false, false, false, KeyKind::function, 7, true},
        {"unidentifiedF10", "Unidentified", "F10", false, false, false, KeyKind::function, 10, false},
        {"unidentifiedKeypadEnter", "Unidentified", "NumpadEnter", false, false, false, KeyKind::enter, 0, true},
        {"unidentifiedArrowLeft", "Unidentified", "ArrowLeft", false, false, false, KeyKind::cursor, 0, true},
        {"unidentifiedShiftRight", "Unidentified", "ShiftRight", false, false, false, KeyKind::modifier, 0, false},
        {"unidentifiedAltRight", "Unidentified", "AltRight", false, false, false, KeyKind::modifier, 0, false},
        {"unidentifiedUnknown", "Unidentified", "Lang1", false, false, false, KeyKind::other, 0, false},
        {"nothingAtAll", "", "", false, false, false, KeyKind::other, 0, false},
        {"twoCodePoints", "\xE0\xA4\x95\xE0\xA5\x8D", "KeyK", false, false, false, KeyKind::typesCharacter, 0, true},
        {"f24", "F24", "F24", false, false, false, KeyKind::function, 24, false},
        {"notAFunctionKey", "F0", "", false, false, false, KeyKind::other, 0, false},
        {"f25", "F25", "", false, false, false, KeyKind::other, 0, false},
        {"imeProcess", "Process", "KeyA", false, false, false, KeyKind::other, 0, false},
    };
    for (const WebRow& row : rows) {
        const graphics::KeyPress press = graphics::translateWebKey(row.key, row.code, row.ctrl, row.alt, row.altGraph);
        EXPECT_EQ(press.kind, row.kind) << row.name;
        EXPECT_EQ(press.functionNumber, row.functionNumber) << row.name;
        EXPECT_EQ(graphics::keyEndsWait(press), row.endsWait) << row.name;
    }
}

// A length of 0 tells the caller that more bytes are needed. "\x1B[1;5" lacks only its final
// letter: with a C it becomes the table's ctrlRight and is read whole. The lone ESC is not listed
// here, because the table expects it to be the Escape key.
TEST(TerminalKeys, AnEscapeSequenceCutShortIsNotYetAKey)
{
    const char* partial[] = {"\x1B[", "\x1B[1;5", "\x1BO", "\x1B[["};
    for (const char* text : partial) {
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
        EXPECT_EQ(graphics::terminalKeyLength(bytes), 0U) << "after " << std::strlen(text) << " bytes";
    }
}

}  // namespace
