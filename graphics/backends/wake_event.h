// How a program thread wakes a window thread that sleeps in poll() on its
// window system's connection: an eventfd beside that connection. wake() may
// be called from any thread and never blocks; the window thread drains it
// once awake.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace graphics {

class WakeEvent {
public:
    WakeEvent() : descriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WakeEvent()
    {
        if (descriptor >= 0) close(descriptor);
    }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool isOpen() const { return descriptor >= 0; }
    // For poll(), with POLLIN.
    int fd() const { return descriptor; }

    void wake() const
    {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(descriptor, &one, sizeof one);
    }

    void drain() const
    {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t got = read(descriptor, &count, sizeof count);
    }

private:
    int descriptor;
};

}  // namespace graphics
