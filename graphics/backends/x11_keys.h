// How the X11 back end names a key press for the portable key rule.
#pragma once

#include "keys/key_rule.h"

namespace graphics {

// keysym (an X KeySym) is what XLookupString gives for the press, so Shift,
// Num Lock and AltGr are already applied; state is the event's modifier mask;
// typesCharacter says whether the lookup produced text. Ctrl and Alt come
// from ControlMask and Mod1Mask only: AltGr (ISO_Level3_Shift, usually Mod5)
// is not Alt. The keysym is taken as unsigned long, which KeySym is, so this
// header need not bring in Xlib's macros, one of which is named KeyPress.
KeyPress translateX11Key(unsigned long keysym, unsigned state, bool typesCharacter);

}  // namespace graphics
