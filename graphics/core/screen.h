// The open screen, shared between the program's thread and a back end's
// window thread. Only what is here crosses threads: the pixels, which rows
// changed, and whether a key or a close ended the wait. One mutex guards it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "graphics.h"

namespace graphics {

class Backend;

struct Screen {
    int width = 0;
    int height = 0;

    std::mutex lock;
    std::condition_variable waitEnded;
    std::vector<Pixel> pixels;             // width * height, starts black
    std::vector<std::uint8_t> rowChanged;  // one mark a row
    bool anyRowChanged = false;
    bool keyLatched = false;
    bool closeRequested = false;

    std::unique_ptr<Backend> backend;  // the one that opened
    int textRow = 0;                   // program thread only

    Screen(int w, int h);
    ~Screen();
};

// The open screen, or nullptr when none is open (never opened, or no back
// end gave one).
Screen* activeScreen();

// Runs draw(pixels) with the lock held, marks rows firstRow..firstRow+rowCount-1
// as changed and wakes the back end if they were all clean before.
template <class Draw>
void paintRows(Screen& screen, int firstRow, int rowCount, Draw&& draw);

// For back ends, on their own thread: calls show(firstRow, rowCount, pixels)
// for each run of changed rows with the lock held, then clears the marks.
// Returns false when nothing had changed.
template <class Show>
bool takeChangedRows(Screen& screen, Show&& show);

// For back ends: a counting key was pressed, or the window's close was asked
// for. Inline, like everything a back end calls, so a back end built as a
// module of its own needs nothing of the program it is loaded into.
inline void latchKey(Screen& screen)
{
    {
        std::lock_guard guard(screen.lock);
        screen.keyLatched = true;
    }
    screen.waitEnded.notify_all();
}

inline void requestClose(Screen& screen)
{
    {
        std::lock_guard guard(screen.lock);
        screen.closeRequested = true;
    }
    screen.waitEnded.notify_all();
}

void wakeBackend(Screen& screen);

template <class Draw>
void paintRows(Screen& screen, int firstRow, int rowCount, Draw&& draw)
{
    bool wasClean;
    {
        std::lock_guard guard(screen.lock);
        draw(screen.pixels.data());
        wasClean = !screen.anyRowChanged;
        for (int y = firstRow; y < firstRow + rowCount; ++y) screen.rowChanged[static_cast<std::size_t>(y)] = 1;
        screen.anyRowChanged = screen.anyRowChanged || rowCount > 0;
    }
    if (wasClean && rowCount > 0) wakeBackend(screen);
}

template <class Show>
bool takeChangedRows(Screen& screen, Show&& show)
{
    std::lock_guard guard(screen.lock);
    if (!screen.anyRowChanged) return false;
    int y = 0;
    while (y < screen.height) {
        if (!screen.rowChanged[static_cast<std::size_t>(y)]) {
            ++y;
            continue;
        }
        int first = y;
        while (y < screen.height && screen.rowChanged[static_cast<std::size_t>(y)])
            screen.rowChanged[static_cast<std::size_t>(y++)] = 0;
        show(first, y - first,
             screen.pixels.data() + static_cast<std::size_t>(first) * static_cast<std::size_t>(screen.width));
    }
    screen.anyRowChanged = false;
    return true;
}

}  // namespace graphics
