// What a window back end is. Back ends are tried in table order and the first
// whose open() gives one wins, as video drivers are picked: native X11 first,
// SDL2 for other sessions. When none opens there is no screen, and the
// program runs on with text on standard output and the key wait on the
// console.
//
// A window back end must, on a thread of its own (WindowThread):
//   - create a window whose client area is frame.width() x frame.height(),
//     fixed in size, black, raised and focused, titled frame.title();
//   - after wake(), show the rows frame.takeChangedRows() hands it, soon
//     (within about 10 ms), and redraw from frame.takeAllRows() whenever
//     its surface was lost;
//   - call frame.latchKey() for presses that keyEndsWait() accepts, and
//     frame.requestClose() when the window's close is asked for or the
//     window goes away;
//   - sleep while none of that happens: no timer, no polling.
// It reaches the program only through the frame's members. A back end that
// cannot open says why through frame.explainNoWindow(). open() returns
// only once the window is up (or nullptr once it has failed), and the
// destructor closes the window and joins the thread.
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

// The window back ends this build tries, in order.
std::span<const OpenBackend> backendTable();

// Back ends each define one of these in their own file. The Wayland and
// SDL back ends live in modules of their own (gridview-wayland.so,
// gridview-sdl.so); their open functions load the module and call its entry.
std::unique_ptr<Backend> openX11Backend(Frame& frame);
std::unique_ptr<Backend> openWaylandBackend(Frame& frame);
std::unique_ptr<Backend> openSdlBackend(Frame& frame);

// A module's one exported function, named by moduleEntryName: a new back
// end, or nullptr.
using ModuleEntry = Backend* (*)(Frame& frame);
constexpr const char* waylandModuleEntryName = "gridviewOpenWaylandBackend";
constexpr const char* sdlModuleEntryName = "gridviewOpenSdlBackend";

}  // namespace graphics
