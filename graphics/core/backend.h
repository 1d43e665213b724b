// What a display back end provides. Back ends are tried in table order and
// the first whose open() gives a Backend wins, as video drivers are picked:
// native X11 first, SDL2 for other sessions, the console last.
//
// A window back end must, on a thread of its own:
//   - create a window whose client area is screen.width x screen.height,
//     fixed in size, black, raised and focused, titled windowTitle();
//   - after wake(), show the rows takeChangedRows() hands it, soon (~10 ms);
//   - call latchKey() for presses that keyEndsWait() accepts, and
//     requestClose() when the window's close is asked for;
//   - sleep while none of that happens: no polling.
// open() returns only once the window is up (or has failed: nullptr), and the
// destructor closes the window and joins the thread.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "screen.h"

namespace graphics {

class Backend {
public:
    virtual ~Backend() = default;

    // False for the console back end: the program then runs without a screen.
    virtual bool hasScreen() const = 0;

    // Rows of the screen changed. Called on the program's thread; must not block.
    virtual void wake() = 0;

    // Blocks until a key or close ends the wait. The default waits on the
    // screen's latch, which the window thread sets.
    virtual void waitKey(Screen& screen)
    {
        std::unique_lock guard(screen.lock);
        screen.waitEnded.wait(guard, [&] { return screen.keyLatched || screen.closeRequested; });
    }
};

struct BackendEntry {
    const char* name;
    std::unique_ptr<Backend> (*open)(Screen& screen);
};

// The table this build tries, in order.
std::span<const BackendEntry> backendTable();

// Opens the screen with the given table in place of backendTable(); tests use it.
void openScreenWith(std::span<const BackendEntry> table, int width, int height);

// Closes the open screen, if any: the back end's window goes and its thread
// is joined. endProgram does this before it exits; tests reopen afterwards.
void closeScreen();

// Back ends each define one of these in their own file. openSdlBackend
// loads the SDL back end's module and calls its entry.
std::unique_ptr<Backend> openX11Backend(Screen& screen);
std::unique_ptr<Backend> openSdlBackend(Screen& screen);
std::unique_ptr<Backend> openConsoleBackend(Screen& screen);

// The SDL module's one exported function: a new back end, or nullptr.
using SdlModuleEntry = Backend* (*)(Screen& screen);
constexpr const char* sdlModuleEntryName = "gridviewOpenSdlBackend";

// Where the running executable lies, links resolved; empty if unknown.
std::string executablePath();

// The executable's file name without its folder and extension.
std::string windowTitle();

}  // namespace graphics
