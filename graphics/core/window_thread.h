// The one way a window back end starts and stops its thread. The window is
// created, pumped, updated and destroyed on that thread alone; the program's
// thread only starts it, waits until the window is up or has failed, and
// later asks it to stop and joins it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace graphics {

class WindowThread {
public:
    WindowThread() = default;
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;
    ~WindowThread()
    {
        if (thread.joinable()) thread.join();
    }

    // Runs body(*this) on a new thread and returns once the body has called
    // windowOpened() (true) or has returned without doing so (false). False
    // as well when no thread can be had.
    template <class Body>
    bool start(Body body)
    {
        try {
            thread = std::thread([this, body]() mutable {
                body(*this);
                settle(State::failed);
            });
        } catch (const std::system_error&) {
            return false;
        }
        std::unique_lock guard(lock);
        settled.wait(guard, [&] { return state != State::opening; });
        if (state == State::open) return true;
        guard.unlock();
        thread.join();
        return false;
    }

    // Window thread: the window is up and the program may go on.
    void windowOpened() { settle(State::open); }

    // Window thread: whether stop() was called; checked after each wake-up.
    bool stopRequested() const { return stopping.load(); }

    // Program thread: asks the window thread to stop, wakes it with wake()
    // and waits for it to end.
    template <class Wake>
    void stop(Wake&& wake)
    {
        if (!thread.joinable()) return;
        stopping.store(true);
        wake();
        thread.join();
    }

private:
    enum class State { opening, open, failed };

    // Only the first report counts: a body that returns after opening has
    // already been reported open.
    void settle(State next)
    {
        {
            std::lock_guard guard(lock);
            if (state != State::opening) return;
            state = next;
        }
        settled.notify_all();
    }

    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable settled;
    State state = State::opening;
};

}  // namespace graphics
