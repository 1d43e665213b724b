// Text output and the key wait of a run without a screen, in a browser: the
// page shows what the program writes, line by line, and the page's keyboard
// is the console's.
#include <emscripten.h>

#include <cstdio>

#include "keys/web_keys.h"
#include "platform/platform.h"

namespace graphics::platform {

namespace {

constexpr int keyTextBytes = 64;
char eventKey[keyTextBytes];
char eventCode[keyTextBytes];

// clang-format off
// Hands the thread to the browser until a key is pressed on the page, whose
// key value and code it leaves in key and code; gives its Ctrl (1), Alt (2)
// and AltGraph (4) states, or -1 when the page's close control was used,
// which ends the console's input. Resumed through callUserCallback, so an
// exit from within is the runtime's own.
EM_JS(int, gridviewWebNextKey, (char* key, char* code, int textBytes), {
    return Asyncify.handleSleep(function(wakeUp) {
        const done = function(result) {
            removeEventListener('keydown', onKey);
            delete Module['gridviewRequestClose'];
            callUserCallback(function() { wakeUp(result); });
        };
        const onKey = function(event) {
            event.preventDefault();
            stringToUTF8(event.key || "", key, textBytes);
            stringToUTF8(event.code || "", code, textBytes);
            const altGraph = event.getModifierState && event.getModifierState('AltGraph');
            done((event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) | (altGraph ? 4 : 0));
        };
        addEventListener('keydown', onKey);
        Module['gridviewRequestClose'] = function() { done(-1); };
    });
});
// clang-format on

}  // namespace

void waitConsoleKey()
{
    for (;;) {
        int flags = gridviewWebNextKey(eventKey, eventCode, keyTextBytes);
        if (flags < 0 || keyEndsWait(translateWebKey(eventKey, eventCode, flags & 1, flags & 2, flags & 4))) return;
    }
}

void restoreConsole() {}

void writeOutputLine(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void flushOutput()
{
    std::fflush(stdout);
    std::fflush(stderr);
}

// The page shows standard output; it has no message boxes of the program's.
bool isWindowedProgram() { return false; }

void showMessage(std::string_view, bool) {}

}  // namespace graphics::platform
