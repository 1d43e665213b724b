// A Wayland connection seen from the wire: a proxy that a client connects to
// instead of its compositor, which relays every byte and file descriptor both
// ways unchanged, and reads the client's requests on the way. It follows just
// enough of them (the registry's binds, surfaces, shm pools and buffers,
// xdg_surface and its toplevel) to see each commit of the toplevel's surface
// and the pixels of the buffer it shows, so it can tell when the compositor
// was first handed the exact page: a first-frame time from the compositor's
// side that no repaint clock rounds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class WireWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Listens at socketPath for one client at a time, and relays each to
    // the compositor at compositorPath.
    WireWatch(std::string socketPath, std::string compositorPath);
    ~WireWatch();
    WireWatch(const WireWatch&) = delete;
    WireWatch& operator=(const WireWatch&) = delete;

    bool ok() const { return listener >= 0; }

    // Serves the next client until it hangs up; page is the 640 x 480 frame
    // (0xRRGGBB) whose commit counts.
    void serve(const std::vector<std::uint32_t>& page);
    // Once the client has hung up: when the exact page was first committed,
    // and how many commits of the toplevel came before it.
    struct Seen {
        std::optional<Clock::time_point> pageCommitted;
        int commitsBefore = 0;
        // No commit showed the page, but the buffer last committed holds it
        // once the client has gone: the page was written into a buffer the
        // compositor already held, so it shows only when the compositor
        // happens to repaint.
        bool pageWrittenAfterCommit = false;
        std::vector<double> relayMicroseconds;  // read to written, each chunk
    };
    // Whether a commit has shown the page by the deadline.
    bool waitForPage(Clock::time_point deadline);
    Seen finish();

private:
    void relay(int client, std::vector<std::uint32_t> page);

    std::string socketPath;
    std::string compositorPath;
    int listener = -1;
    std::thread worker;
    Seen seen;
    std::atomic<bool> pageSeen = false;
};

}  // namespace bench
