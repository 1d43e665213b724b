// The open screen as the core's drawing code sees it: its frame, and the
// one back end that shows it. Program thread only.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend.h"
#include "core/frame.h"

namespace graphics {

// The open screen's frame, or nullptr when there is no screen: never opened,
// closed again, or no back end opened. The one answer to "is a screen open".
Frame* openFrame();

// Which back ends openScreen tries, in order, for GRIDVIEW_BACKEND's value
// (requested; empty when unset) and whether the program runs in a Wayland
// session. A name the table lacks is a problem to report; "none" gives no
// back end, and whyNone says so.
struct BackendChoice {
    std::vector<OpenBackend> order;
    std::string problem;
    std::string whyNone;
};
BackendChoice chooseBackends(std::span<const BackendEntry> table, std::string_view requested, bool waylandSession);

// Opens the screen with the given back ends in place of the chosen ones;
// tests use it. whyNone, when given, leads the reasons of the line that
// says no window opened.
void openScreenWith(std::span<const OpenBackend> table, int width, int height, std::string_view whyNone = {});

// Closes the open screen, if any: the back end's window goes and its thread
// is joined. endProgram does this before it exits; tests reopen afterwards.
void closeScreen();

// Where the next line of text output goes on the screen: a text row, 0 at
// the top. Every screen opened starts it at 0.
struct TextCursor {
    int row = 0;
};
TextCursor& textCursor();

// Tells the open screen's back end that rows changed.
void wakeBackend();

// Shows text in a message box owned by the open screen's window; false when
// there is no screen or its back end has no such box.
bool showMessageOverWindow(std::string_view text);

// Paints rows of the frame and wakes the back end if they were clean.
template <class Draw>
void paintScreenRows(Frame& frame, int firstRow, int rowCount, Draw&& draw)
{
    if (frame.paintRows(firstRow, rowCount, static_cast<Draw&&>(draw))) wakeBackend();
}

}  // namespace graphics
