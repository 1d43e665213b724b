#include "screen.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "backend.h"

namespace graphics {

namespace {

std::unique_ptr<Screen> openedScreen;
sigset_t maskBeforeScreen;

// Ctrl+C or a polite kill while the window is open ends the wait like the
// close button does, so the window is closed and the status is the usual one.
// Those signals are blocked before any back end starts a thread, so every
// thread inherits the block and only this watcher receives them, in plain
// thread context where taking the screen's lock is safe.
class CloseSignalWatcher {
public:
    ~CloseSignalWatcher() { stop(); }

    static sigset_t signals()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        return set;
    }

    void start(Screen& screen)
    {
        thread = std::thread([this, &screen] {
            sigset_t set = signals();
            for (;;) {
                int received = 0;
                if (sigwait(&set, &received) != 0) continue;
                if (stopping.load()) return;
                requestClose(screen);
            }
        });
    }

    void stop()
    {
        if (!thread.joinable()) return;
        stopping.store(true);
        // The watcher has SIGTERM blocked, so this only wakes its sigwait.
        pthread_kill(thread.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
        thread.join();
        stopping.store(false);
    }

private:
    std::thread thread;
    std::atomic<bool> stopping{false};
};

CloseSignalWatcher closeSignalWatcher;

}  // namespace

Screen::Screen(int w, int h)
    : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0),
      rowChanged(static_cast<std::size_t>(h), 0)
{
}

Screen::~Screen() = default;

Screen* activeScreen()
{
    if (!openedScreen || !openedScreen->backend->hasScreen()) return nullptr;
    return openedScreen.get();
}

bool screenIsOpen() { return activeScreen() != nullptr; }

void wakeBackend(Screen& screen) { screen.backend->wake(); }

void openScreenWith(std::span<const BackendEntry> table, int width, int height)
{
    if (openedScreen || width <= 0 || height <= 0) return;

    sigset_t closeSignals = CloseSignalWatcher::signals();
    pthread_sigmask(SIG_BLOCK, &closeSignals, &maskBeforeScreen);

    auto screen = std::make_unique<Screen>(width, height);
    for (const BackendEntry& entry : table) {
        screen->backend = entry.open(*screen);
        if (screen->backend) break;
    }
    if (!screen->backend) screen->backend = openConsoleBackend(*screen);

    if (screen->backend->hasScreen()) {
        closeSignalWatcher.start(*screen);
    } else {
        pthread_sigmask(SIG_SETMASK, &maskBeforeScreen, nullptr);
    }
    openedScreen = std::move(screen);
}

void waitKey()
{
    if (openedScreen) {
        openedScreen->backend->waitKey(*openedScreen);
        return;
    }
    Screen none(1, 1);
    openConsoleBackend(none)->waitKey(none);
}

void closeScreen()
{
    if (!openedScreen) return;
    bool hadScreen = openedScreen->backend->hasScreen();
    closeSignalWatcher.stop();
    openedScreen.reset();
    if (hadScreen) pthread_sigmask(SIG_SETMASK, &maskBeforeScreen, nullptr);
}

void endProgram(int status)
{
    std::fflush(stdout);
    closeScreen();
    std::exit(status);
}

}  // namespace graphics
