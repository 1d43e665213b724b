// Which key presses end the key wait. Back ends translate their own key
// events into KeyPress; the rule itself knows nothing of any window system.
#pragma once

namespace graphics {

enum class KeyKind {
    typesCharacter,  // letters, digits, punctuation, Space, keypad characters, Ctrl+letter
    enter,
    escape,
    backspace,
    tab,
    function,  // F1..F24, numbered in functionNumber
    cursor,    // arrows, Home, End, Page Up, Page Down
    editing,   // Insert, Delete
    modifier,  // Shift, Ctrl, Alt, Super, AltGr, Caps Lock and the like, alone
    other,     // anything else: Print, Pause, Menu, media keys
};

struct KeyPress {
    KeyKind kind = KeyKind::other;
    int functionNumber = 0;
    bool ctrlHeld = false;
    bool altHeld = false;
};

// F10 is left out because it belongs to window menus; Alt without Ctrl
// belongs to window managers and menus. AltGr is not Alt: on X it reports
// as its own level-3 modifier, on Windows as Ctrl+Alt, and both type characters.
// Inline, so a back end built as a module needs nothing of the program.
inline bool keyEndsWait(const KeyPress& press)
{
    if (press.altHeld && !press.ctrlHeld) return false;
    switch (press.kind) {
    case KeyKind::typesCharacter:
    case KeyKind::enter:
    case KeyKind::escape:
    case KeyKind::backspace:
    case KeyKind::tab:
    case KeyKind::cursor:
    case KeyKind::editing: return true;
    case KeyKind::function:
        return (press.functionNumber >= 1 && press.functionNumber <= 9) || press.functionNumber == 11 ||
               press.functionNumber == 12;
    case KeyKind::modifier:
    case KeyKind::other: return false;
    }
    return false;
}

}  // namespace graphics
