// The frame: the screen's pixels and everything else that crosses from the
// program's thread to a window back end's thread — which rows changed,
// whether a key was pressed, whether the window's close was asked for. One
// lock guards it all and stays private. A back end may hold it while it
// sends rows straight from the pixels to a window system, which may stop
// answering meanwhile: a close signal takes no lock (the handler only
// counts it, see platform/platform.h), and its deadline ends a program
// held there.
//
// Every member is inline, so a back end built as a module of its own needs
// nothing from the program it is loaded into.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "graphics.h"

namespace graphics {

// Rows firstRow .. firstRow + rowCount - 1, as takeChangedRows hands them
// out and back ends collect them to put or damage.
struct RowRun {
    int firstRow;
    int rowCount;
};

class Frame {
public:
    // Black pixels. The buffer comes zeroed from the allocator, which for a
    // frame this size hands out fresh pages without writing them. Throws
    // std::bad_alloc when the memory cannot be had.
    Frame(int width, int height, std::string title)
        : frameWidth(width), frameHeight(height), windowTitle(std::move(title)),
          pixelBuffer(static_cast<Pixel*>(
              std::calloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), sizeof(Pixel)))),
          rowChanged(static_cast<std::size_t>(height), 0), paintedEnd(static_cast<std::size_t>(height), 0)
    {
        if (!pixelBuffer) throw std::bad_alloc();
    }

    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    int width() const { return frameWidth; }
    int height() const { return frameHeight; }
    // The window's title: the program's name.
    const std::string& title() const { return windowTitle; }

    // Program thread. Runs draw(pixels) with the lock held and marks rows
    // firstRow .. firstRow + rowCount - 1 as changed. True when every row was
    // clean before, so the back end has to be woken to show them.
    template <class Draw>
    bool paintRows(int firstRow, int rowCount, Draw&& draw)
    {
        std::lock_guard guard(lock);
        draw(pixelBuffer.get());
        programWaiting.store(false, std::memory_order_release);
        bool wasClean = !anyRowChanged.load(std::memory_order_acquire);
        for (int y = firstRow; y < firstRow + rowCount; ++y) rowChanged[static_cast<std::size_t>(y)] = 1;
        if (rowCount > 0) anyRowChanged.store(true, std::memory_order_release);
        return wasClean && rowCount > 0;
    }

    // Program thread, inside paintRows' draw: whether columns x .. end - 1
    // of row y lie right of all a draw reported there before (such draws
    // paint from the left, as text does), and so were never painted since
    // the frame was made; they count as reported from now on. A draw may
    // then only write them, never read: see copyKeyed. Only the program
    // thread keeps these marks.
    bool paintsFreshColumns(int y, int x, int end)
    {
        int& painted = paintedEnd[static_cast<std::size_t>(y)];
        const bool fresh = x >= painted;
        painted = std::max(painted, end);
        return fresh;
    }

    // Program thread: the pixels as drawn so far. Only the program thread
    // writes them, so it may read them without the lock.
    std::span<const Pixel> pixels() const
    {
        return {pixelBuffer.get(), static_cast<std::size_t>(frameWidth) * static_cast<std::size_t>(frameHeight)};
    }

    // Program thread: it is done drawing for now and about to wait. True
    // when rows are still to be shown, so the back end has to be woken.
    bool beginWaiting()
    {
        std::lock_guard guard(lock);
        programWaiting.store(true, std::memory_order_release);
        return anyRowChanged.load(std::memory_order_acquire);
    }

    // Program thread: blocks until a key was latched or a close requested,
    // at any moment since the frame was made.
    void waitForKeyOrClose()
    {
        std::unique_lock guard(lock);
        waitEnded.wait(guard, [&] { return keyLatched || closeRequested; });
    }

    // Program thread: whether a key was latched or a close requested, at
    // any moment since the frame was made; never blocks.
    bool waitHasEnded()
    {
        std::lock_guard guard(lock);
        return keyLatched || closeRequested;
    }

    // Back end thread: whether rows changed since they were last taken, and
    // whether the program has gone to wait since it last drew. A back end
    // may hold changed rows back for a few milliseconds while the program is
    // still drawing, to show a page in one piece. Neither takes the lock,
    // which the program holds for every glyph it draws: what they say may be
    // a moment old, as it may be once the lock is let go, and the rows
    // themselves are taken under it.
    bool hasChangedRows() const { return anyRowChanged.load(std::memory_order_acquire); }
    bool programIsWaiting() const { return programWaiting.load(std::memory_order_acquire); }

    // Back end thread: calls show(firstRow, rowCount, rowPixels) for each run
    // of changed rows, top to bottom, with the lock held, and clears their
    // marks. False when nothing had changed.
    template <class Show>
    bool takeChangedRows(Show&& show)
    {
        return takeChangedRows(std::forward<Show>(show), [](const Pixel*) {});
    }

    // Back end thread: as above, then, the lock still held, calls
    // send(pixels) with the whole frame (row y at pixels + y * width()), for
    // a back end that sends the rows it was handed straight from the frame
    // instead of copying them out first.
    template <class Show, class Send>
    bool takeChangedRows(Show&& show, Send&& send)
    {
        std::lock_guard guard(lock);
        if (!anyRowChanged.load(std::memory_order_relaxed)) return false;
        int y = 0;
        while (y < frameHeight) {
            if (!rowChanged[static_cast<std::size_t>(y)]) {
                ++y;
                continue;
            }
            int first = y;
            while (y < frameHeight && rowChanged[static_cast<std::size_t>(y)])
                rowChanged[static_cast<std::size_t>(y++)] = 0;
            show(first, y - first, rowPointer(first));
        }
        anyRowChanged.store(false, std::memory_order_release);
        send(rowPointer(0));
        return true;
    }

    // Back end thread: calls send(pixels) with the whole frame and the lock
    // held, marks left as they are: for a window that shows again what it
    // was shown, straight from the frame.
    template <class Send>
    void readAllRows(Send&& send)
    {
        std::lock_guard guard(lock);
        send(rowPointer(0));
    }

    // Back end thread: calls show(0, height, pixels) with the lock held and
    // clears every mark, for a window whose whole surface must be redrawn.
    template <class Show>
    void takeAllRows(Show&& show)
    {
        std::lock_guard guard(lock);
        show(0, frameHeight, rowPointer(0));
        std::fill(rowChanged.begin(), rowChanged.end(), 0);
        anyRowChanged.store(false, std::memory_order_release);
    }

    // Back end thread: a key that ends the wait was pressed.
    void latchKey()
    {
        {
            std::lock_guard guard(lock);
            keyLatched = true;
        }
        waitEnded.notify_all();
    }

    // Any thread: the window's close was asked for, or something that counts
    // as one (a close signal, the window lost).
    void requestClose()
    {
        bool first;
        {
            std::lock_guard guard(lock);
            first = !closeRequested;
            closeRequested = true;
        }
        waitEnded.notify_all();
        if (first && onFirstClose) onFirstClose();
    }

    // Program thread, before any back end has the frame: the OS's event of
    // close requests from outside the window (a close signal; a descriptor
    // a window thread that sleeps in poll() watches, and drains before it
    // asks for the close), or -1 where they come otherwise.
    void takeCloseRequestsFrom(std::intptr_t event) { closeRequests = event; }
    std::intptr_t closeRequestEvent() const { return closeRequests; }

    // Program thread, before any back end has the frame: what the first close
    // request also calls, on the thread that made it. The program may be held
    // where the wait cannot reach it (a read that never ends), so the core
    // gives it a deadline there.
    void callOnFirstClose(void (*call)()) { onFirstClose = call; }

    // Back end thread, while opening: why no window could be had from it
    // ("x11: cannot open display :1"), for the one line the program says
    // when no back end gave one.
    void explainNoWindow(std::string reason)
    {
        std::lock_guard guard(lock);
        noWindowReasons.push_back(std::move(reason));
    }

    // Program thread: the reasons given so far, in the order given.
    std::vector<std::string> takeNoWindowReasons()
    {
        std::lock_guard guard(lock);
        return std::move(noWindowReasons);
    }

private:
    struct FreeBuffer {
        void operator()(Pixel* pixels) const { std::free(pixels); }
    };

    const Pixel* rowPointer(int y) const
    {
        return pixelBuffer.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frameWidth);
    }

    const int frameWidth;
    const int frameHeight;
    const std::string windowTitle;
    std::mutex lock;
    std::condition_variable waitEnded;
    std::unique_ptr<Pixel[], FreeBuffer> pixelBuffer;
    std::vector<std::uint8_t> rowChanged;  // one mark a row
    std::vector<int> paintedEnd;           // a row's columns reported painted end here
    // Written under the lock; read without it by the back end's thread.
    std::atomic<bool> anyRowChanged{false};
    std::atomic<bool> programWaiting{false};
    bool keyLatched = false;
    bool closeRequested = false;
    void (*onFirstClose)() = nullptr;
    std::intptr_t closeRequests = -1;
    std::vector<std::string> noWindowReasons;
};

}  // namespace graphics
