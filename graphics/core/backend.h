// What a window back end is. The back ends of a build stand in one ordered
// table, each under its name (x11, wayland, sdl, win32); openScreen tries
// them in turn and the first whose open function gives one wins, as video
// drivers are picked. GRIDVIEW_BACKEND names the one to use, or none. In a
// Wayland session (WAYLAND_DISPLAY or WAYLAND_SOCKET set) the Wayland back
// end goes first, whatever DISPLAY says. When none opens there is no screen,
// and the program runs on with text on standard output and the key wait on
// the console.
//
// A window back end, on a thread of its own (WindowThread):
//   - creates a window whose client area is frame.width() x frame.height()
//     (times an integer scale on a HiDPI output), fixed in size, black,
//     raised and focused, titled frame.title();
//   - shows the rows frame.takeChangedRows() hands it after wake(): at the
//     latest about 10 ms after they changed, and at once when the program
//     goes to wait (frame.programIsWaiting()), so it may hold them back a
//     few milliseconds to show a page drawn in pieces in one piece; it
//     redraws from frame.takeAllRows() whenever its surface was lost;
//   - calls frame.latchKey() for presses that keyEndsWait() accepts
//     (keys/key_rule.h, through its window system's translation in keys/),
//     and frame.requestClose() when the window's close is asked for or the
//     window or its connection goes away;
//   - sleeps while none of that happens: a timer only while rows are held
//     back, no polling.
// It reaches the program only through the frame's members. A back end that
// cannot open says why through frame.explainNoWindow() and gives nullptr.
// Its open function returns once the window is made and asked to be shown
// (the program may load and draw meanwhile), and its destructor closes the
// window and joins the thread.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "core/frame.h"

namespace graphics {

class Backend {
public:
    virtual ~Backend() = default;

    // Rows of the frame changed. Called on the program's thread; must not block.
    virtual void wake() = 0;

    // Program thread: returns once frame.waitHasEnded(). A back end whose
    // window's events come on the program's own thread, as a browser's do
    // (it has no other), hands the thread to them meanwhile.
    virtual void waitForKeyOrClose(Frame& frame) { frame.waitForKeyOrClose(); }

    // Whether the window system takes the window down by itself when the
    // process ends, so a program that ends need not wait for the back end's
    // orderly close (X11 and Wayland servers do; SDL on a console does not).
    virtual bool windowGoesWithProcess() const { return false; }

    // Shows text in a message box owned by the window and returns once the
    // user has dismissed it; false when the window system has no such box
    // (only Win32 has).
    virtual bool showMessage(std::string_view /*text*/) { return false; }
};

using OpenBackend = std::unique_ptr<Backend> (*)(Frame& frame);

struct BackendEntry {
    std::string_view name;
    OpenBackend open;
};

// The window back ends this build has, in the order they are tried outside
// a Wayland session (backends/backend_table.cpp).
std::span<const BackendEntry> backendTable();

// Back ends each define one of these in their own file. The X11, Wayland
// and SDL back ends live in modules of their own (gridview-x11.so,
// gridview-wayland.so, gridview-sdl.so); their open functions load the
// module and call its entry.
std::unique_ptr<Backend> openX11Backend(Frame& frame);
std::unique_ptr<Backend> openWaylandBackend(Frame& frame);
std::unique_ptr<Backend> openSdlBackend(Frame& frame);
std::unique_ptr<Backend> openWin32Backend(Frame& frame);
std::unique_ptr<Backend> openWebBackend(Frame& frame);

// A module's one exported function, named by moduleEntryName: a new back
// end, or nullptr.
using ModuleEntry = Backend* (*)(Frame& frame);
constexpr const char* x11ModuleEntryName = "gridviewOpenX11Backend";
constexpr const char* waylandModuleEntryName = "gridviewOpenWaylandBackend";
constexpr const char* sdlModuleEntryName = "gridviewOpenSdlBackend";

}  // namespace graphics
