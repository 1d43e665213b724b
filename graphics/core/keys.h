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
bool keyEndsWait(const KeyPress& press);

}  // namespace graphics
