/*
 * Decides from the press alone, keeping no state, whether it ends the key wait; the Alt test comes
 * before any look at the kind.
 */
#include "keys.h"

namespace graphics {

bool keyEndsWait(const KeyPress& press)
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
    // The default functionNumber of 0 fails here, as do F13 and above.
    case KeyKind::function:
        return (press.functionNumber >= 1 && press.functionNumber <= 9) || press.functionNumber == 11 ||
               press.functionNumber == 12;
    case KeyKind::modifier:
    case KeyKind::other: return false;
    }
    return false;
}

}  // namespace graphics
