#include "core/screen.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/platform.h"

namespace graphics {

namespace {

struct OpenScreen {
    std::unique_ptr<Frame> frame;
    std::unique_ptr<Backend> backend;
};

OpenScreen current;

// The frame a close request from outside goes to, also while the back ends
// are still trying to open; guarded, since the watcher reads it.
std::mutex closingFrameLock;
Frame* closingFrame = nullptr;

void setClosingFrame(Frame* frame)
{
    std::lock_guard guard(closingFrameLock);
    closingFrame = frame;
}

bool closeFromOutside(void*)
{
    std::lock_guard guard(closingFrameLock);
    if (!closingFrame) return false;
    closingFrame->requestClose();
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

// A failure nothing could handle, such as memory running out where the run
// cannot go on without it: one line, status 1, instead of an abort.
[[noreturn]] void endOnUnhandledFailure()
{
    const char* what = "an unexpected failure";
    try {
        if (std::exception_ptr failure = std::current_exception()) std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        what = "out of memory";
    } catch (...) {
    }
    std::fprintf(stderr, "gridview: %s\n", what);
    platform::endProcessNow(1);
}

[[maybe_unused]] const std::terminate_handler previousTerminateHandler = std::set_terminate(endOnUnhandledFailure);

// A Wayland request is at most 4096 bytes, its 8-byte header and the
// string's length, end and padding included; a longer title breaks the
// connection, and SDL crashes on it.
constexpr std::size_t longestTitle = 4096 - 16;

// The name the program was invoked by, without its folder and extension, cut
// to what every window system carries, and never inside a UTF-8 sequence.
std::string windowTitle()
{
    std::string name = platform::invokedName();
    if (name.empty()) name = platform::executablePath();
    if (std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    if (name.size() > longestTitle) {
        std::size_t cut = longestTitle;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.erase(cut);
    }
    return name.empty() ? "gridview" : name;
}

void sayWhyNoWindow(Frame& frame)
{
    std::string reasons;
    for (const std::string& reason : frame.takeNoWindowReasons()) reasons += (reasons.empty() ? "" : "; ") + reason;
    if (reasons.empty()) reasons = "no window back end in this build";
    std::fprintf(stderr, "%s: no window (%s); running without a screen\n", frame.title().c_str(), reasons.c_str());
}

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
    platform::watchCloseRequests(closeFromOutside, nullptr);
    std::unique_ptr<Frame> frame;
    try {
        frame = std::make_unique<Frame>(width, height, windowTitle());
    } catch (const std::bad_alloc&) {
        return;
    }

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
        frame->waitForKeyOrClose();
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
