#include "screen.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "platform.h"

namespace graphics {

namespace {

// The back end is declared after the frame, so it goes first: its window
// thread reads the frame until the back end's destructor has joined it.
struct OpenScreen {
    std::unique_ptr<Frame> frame;
    std::unique_ptr<Backend> backend;
};

OpenScreen current;

// The executable's file name without its folder and extension.
std::string windowTitle()
{
    std::string name = platform::executablePath();
    if (std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? "gridview" : name;
}

void closeFromOutside(void* frame) { static_cast<Frame*>(frame)->requestClose(); }

}  // namespace

Frame* openFrame() { return current.frame.get(); }

bool screenIsOpen() { return openFrame() != nullptr; }

void wakeBackend()
{
    if (current.backend) current.backend->wake();
}

void openScreenWith(std::span<const OpenBackend> table, int width, int height)
{
    if (current.frame || width <= 0 || height <= 0) return;
    std::unique_ptr<Frame> frame;
    try {
        frame = std::make_unique<Frame>(width, height, windowTitle());
    } catch (const std::bad_alloc&) {
        return;
    }

    platform::holdCloseRequests();
    std::unique_ptr<Backend> backend;
    for (OpenBackend open : table) {
        backend = open(*frame);
        if (backend) break;
    }
    if (!backend) {
        platform::releaseCloseRequests();
        return;
    }
    platform::watchCloseRequests(closeFromOutside, frame.get());
    current.frame = std::move(frame);
    current.backend = std::move(backend);
    textCursor() = {};
}

void waitKey()
{
    if (Frame* frame = openFrame()) {
        frame->waitForKeyOrClose();
    } else {
        platform::waitConsoleKey();
    }
}

void closeScreen()
{
    if (!current.frame) return;
    platform::releaseCloseRequests();
    current.backend.reset();
    current.frame.reset();
}

void endProgram(int status)
{
    platform::flushOutput();
    closeScreen();
    std::exit(status);
}

}  // namespace graphics
