// How soon a drawing call shows in the window, with no refresh call: the
// graphics probe draws a rectangle 300 ms after its window opened and
// prints the CLOCK_MONOTONIC time right after the call returned; this
// program fetches one pixel of the rectangle back to back until it shows,
// and takes the difference. Each window back end, 20 runs, on a private Xvfb.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "x_harness.h"

namespace {

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool rectangleShows(Display* display, Window window)
{
    XImage* image = XGetImage(display, window, 250, 175, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    bool shows = (XGetPixel(image, 0, 0) & 0xFFFFFF) == 0xFF8000;
    XDestroyImage(image);
    return shows;
}

// Milliseconds from the draw call's return to the window showing it, or a
// negative number when a run failed.
double oneRun(xharness::XServer& server, const std::string& probe, const char* backend)
{
    xharness::ChildProcess::Options options;
    options.program = probe;
    options.argv = {probe, "late-rectangle"};
    options.env = xharness::environmentFor(server.displayName());
    options.env.push_back(std::string("GRIDVIEW_BACKEND=") + backend);
    xharness::ChildProcess child(options);
    Window window = server.waitForWindow();
    if (window == None) return -1;
    long long shownAt = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (rectangleShows(server.display(), window)) {
            shownAt = monotonicNanoseconds();
            break;
        }
    }
    std::string out = child.standardOutput();
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        out = child.standardOutput();
    }
    long long drawnAt = 0;
    if (shownAt == 0 || std::sscanf(out.c_str(), "drawn %lld", &drawnAt) != 1) return -1;
    server.pressChord({XK_Return});
    child.waitForExitOrKill();
    return static_cast<double>(shownAt - drawnAt) / 1e6;
}

}  // namespace

int main()
{
    const char* const backends[] = {"x11", "sdl"};
    constexpr int runs = 20;
    std::printf("Draw call to window, medians of %d runs (ms)\n", runs);
    for (const char* backend : backends) {
        xharness::XServer server;
        if (!server.ok()) {
            std::printf("  %-5s no X server: %s\n", backend, server.error().c_str());
            continue;
        }
        std::vector<double> latencies;
        for (int run = 0; run < runs; ++run) {
            double latency = oneRun(server, GRAPHICS_PROBE_PATH, backend);
            if (latency >= 0) latencies.push_back(latency);
        }
        if (latencies.empty()) {
            std::printf("  %-5s every run failed\n", backend);
            continue;
        }
        std::sort(latencies.begin(), latencies.end());
        std::printf("  %-5s median %6.2f   min %6.2f   max %6.2f   (%zu runs)\n", backend,
                    latencies[latencies.size() / 2], latencies.front(), latencies.back(), latencies.size());
    }
}
