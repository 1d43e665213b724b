#include "core/screen.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/platform.h"
#include "program.h"

namespace graphics {

namespace {

struct OpenScreen {
    std::unique_ptr<Frame> frame;
    std::unique_ptr<Backend> backend;
};

OpenScreen current;

// The frame a close request from outside goes to, also while the back ends
// are still trying to open. Where the request comes in a signal handler
// (platform::closeRequestsComeAsEvents()), closeFromOutside only looks at
// it, and the window thread, woken by the event, asks for the close;
// elsewhere it asks itself, under the lock that keeps the frame from going
// meanwhile.
std::mutex closingFrameLock;
std::atomic<Frame*> closingFrame{nullptr};

void setClosingFrame(Frame* frame)
{
    std::lock_guard guard(closingFrameLock);
    closingFrame = frame;
}

bool closeFromOutside(void*)
{
    if (platform::closeRequestsComeAsEvents()) return closingFrame.load() != nullptr;
    std::lock_guard guard(closingFrameLock);
    Frame* frame = closingFrame.load();
    if (!frame) return false;
    frame->requestClose();
    return true;
}

// A close asked for at the window ends the program as a close signal does:
// one the program does not act on within the same 50 ms, because it is held
// where the key wait cannot reach it (a sheet whose read never ends), ends
// the process with status 0.
constexpr int closeGraceMilliseconds = 50;

void endUnlessActedOn() { platform::endProcessWithin(0, closeGraceMilliseconds); }

// Builds checked for leaks close every window in order, so what the checker
// sees at exit is the program's own; everyone else leaves it to the window
// system when the back end allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool orderlyExit = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool orderlyExit = true;
#else
constexpr bool orderlyExit = false;
#endif
#else
constexpr bool orderlyExit = false;
#endif

// A Wayland request is at most 4096 bytes, its 8-byte header and the
// string's length, end and padding included; a longer title breaks the
// connection, and SDL crashes on it.
constexpr std::size_t longestTitle = 4096 - 16;

// The window's title: the program's name, cut to what every window system
// carries, and never inside a UTF-8 sequence.
std::string windowTitle()
{
    std::string title = programName();
    if (title.size() > longestTitle) {
        std::size_t cut = longestTitle;
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
        title.erase(cut);
    }
    return title;
}

void sayWhyNoWindow(Frame& frame)
{
    std::string reasons;
    for (const std::string& reason : frame.takeNoWindowReasons()) reasons += (reasons.empty() ? "" : "; ") + reason;
    if (reasons.empty()) reasons = "no window back end in this build";
    std::fprintf(stderr, "%s: no window (%s); running without a screen\n", programName().c_str(), reasons.c_str());
}

}  // namespace

Frame* openFrame() { return current.frame.get(); }

bool screenIsOpen() { return openFrame() != nullptr; }

void wakeBackend()
{
    if (current.backend) current.backend->wake();
}

bool showMessageOverWindow(std::string_view text) { return current.backend && current.backend->showMessage(text); }

BackendChoice chooseBackends(std::span<const BackendEntry> table, std::string_view requested, bool waylandSession)
{
    BackendChoice choice;
    if (requested == "none") {
        choice.whyNone = "GRIDVIEW_BACKEND is none";
        return choice;
    }
    if (!requested.empty()) {
        std::string names;
        for (const BackendEntry& entry : table) {
            if (entry.name == requested) {
                choice.order.push_back(entry.open);
                return choice;
            }
            names += std::string(entry.name) + ", ";
        }
        choice.problem = "GRIDVIEW_BACKEND=" + std::string(requested) + " names no window back end of this build (" +
                         names + "or none)";
        return choice;
    }
    // The session's own protocol first: through XWayland the window would
    // be scaled up blurred on a HiDPI output, and a compositor's native
    // clients are placed and activated as it means to.
    for (const BackendEntry& entry : table)
        if (waylandSession && entry.name == "wayland") choice.order.push_back(entry.open);
    for (const BackendEntry& entry : table)
        if (!(waylandSession && entry.name == "wayland")) choice.order.push_back(entry.open);
    return choice;
}

void openScreenWith(std::span<const OpenBackend> table, int width, int height, std::string_view whyNone)
{
    if (current.frame || width <= 0 || height <= 0) return;
    platform::watchCloseRequests(closeFromOutside, nullptr);
    std::unique_ptr<Frame> frame;
    try {
        frame = std::make_unique<Frame>(width, height, windowTitle());
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!whyNone.empty()) frame->explainNoWindow(std::string(whyNone));
    frame->takeCloseRequestsFrom(platform::closeRequestEvent());

    frame->callOnFirstClose(endUnlessActedOn);
    setClosingFrame(frame.get());
    std::unique_ptr<Backend> backend;
    for (OpenBackend open : table) {
        backend = open(*frame);
        if (backend) break;
    }
    if (!backend) {
        setClosingFrame(nullptr);
        sayWhyNoWindow(*frame);
        return;
    }
    current.frame = std::move(frame);
    current.backend = std::move(backend);
    textCursor() = {};
}

void waitKey()
{
    if (Frame* frame = openFrame()) {
        if (frame->beginWaiting()) wakeBackend();
        current.backend->waitForKeyOrClose(*frame);
    } else {
        platform::waitConsoleKey();
    }
}

namespace {

// The back end first: its window thread reads the frame until it is joined.
void releaseScreen()
{
    setClosingFrame(nullptr);
    current.backend.reset();
    current.frame.reset();
}

}  // namespace

void closeScreen()
{
    platform::stopWatchingCloseRequests();
    releaseScreen();
}

void endProgram(int status)
{
    platform::flushOutput();
    if (current.backend && current.backend->windowGoesWithProcess() && !orderlyExit) platform::endProcessNow(status);
    // The orderly close waits on the window system, which may no longer answer.
    platform::endProcessWithin(status, 100);
    releaseScreen();
    std::exit(status);
}

}  // namespace graphics
