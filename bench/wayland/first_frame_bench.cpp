// How soon the page is on screen, from the exec of gridview to the first
// capture of the screen that holds the page exactly, for three window paths
// in one run:
//   x11          the native X11 back end on an Xvfb (the window captured);
//   wayland      the native Wayland back end under weston on an Xvfb
//                (weston's output window captured, the page found in it);
//   sdl-wayland  SDL's Wayland driver under the same weston;
//   xwayland     the native X11 back end through the same weston's XWayland,
//                as in a session with both WAYLAND_DISPLAY and DISPLAY set.
// The runs take turns, so a machine's load falls on all three alike. Prints
// each path's median, fastest and slowest in milliseconds, and the ratios.
//
// Usage: wayland_first_frame [ROUNDS]
#include "weston_harness.h"

#include "bench_stats.h"

// After GoogleTest, whose names Xlib's macros would clash with.
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using xharness::Capture;
using xharness::ChildProcess;
using xharness::XServer;

struct Path {
    const char* label;
    std::function<std::optional<double>()> measure;  // milliseconds, nullopt on failure
    std::vector<double> samples;
};

double median(const std::vector<double>& values) { return bench::quantile(values, 0.5); }

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs program with env, captures window (width x height) until found()
// says the page is there; the time from just before the fork.
std::optional<double> timeToPage(const std::string& program, const std::string& sheet,
                                 const std::vector<std::string>& env,
                                 const std::function<std::optional<Capture>()>& capture,
                                 const std::function<bool(const Capture&)>& found)
{
    const auto start = Clock::now();
    ChildProcess child({program, {program, sheet}, env, -1, {}});
    std::optional<double> took;
    while (millisecondsSince(start) < 20000 && child.running()) {
        if (auto shot = capture(); shot && found(*shot)) {
            took = millisecondsSince(start);
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    child.signal(SIGKILL);
    child.waitForExit(5s);
    return took;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    e2e::TempFolder temp;
    const wayland::PatternPage written = wayland::writePatternPageOrEnd(temp);
    const std::string& sheetPath = written.sheetPath;
    const Capture& want = written.page;

    XServer plainX;
    XServer westonX({"1088x832x24"});
    if (!plainX.ok() || !westonX.ok()) {
        std::fprintf(stderr, "Xvfb: %s%s\n", plainX.error().c_str(), westonX.error().c_str());
        return 1;
    }
    wayland::WestonOptions westonOptions;
    westonOptions.xwayland = true;
    wayland::Weston weston(westonOptions, westonX.displayName());
    if (!weston.ok()) {
        std::fprintf(stderr, "%s\n", weston.error().c_str());
        return 1;
    }
    const Window output = westonX.waitForWindow(10s);
    if (output == None) {
        std::fprintf(stderr, "weston's output window never appeared\n");
        return 1;
    }
    // The pointer out of weston's output window and back onto its panel,
    // where weston's cursor cannot cover a page.
    for (int x : {1060, 512}) {
        XTestFakeMotionEvent(westonX.display(), -1, x, x > 1024 ? 800 : 1, CurrentTime);
        XSync(westonX.display(), False);
        std::this_thread::sleep_for(100ms);
    }
    auto outputShot = [&] { return westonX.capture(output, 1024, 768); };
    auto pageOnOutput = [&](const Capture& shot) { return wayland::findPage(shot, want, 1).has_value(); };

    std::vector<std::string> waylandEnv = weston.clientEnvironment();
    std::vector<std::string> sdlEnv = waylandEnv;
    sdlEnv.push_back("SDL_VIDEODRIVER=wayland");
    sdlEnv.push_back("GRIDVIEW_BACKEND=sdl");
    std::vector<std::string> xwaylandEnv = weston.xwaylandEnvironment();
    if (xwaylandEnv.empty()) {
        std::fprintf(stderr, "weston's XWayland never listened\n");
        return 1;
    }
    xwaylandEnv.emplace_back("GRIDVIEW_BACKEND=x11");
    std::vector<Path> paths = {
        {"x11",
         [&]() -> std::optional<double> {
             return timeToPage(
                 GRIDVIEW_PATH, sheetPath, xharness::environmentFor(plainX.displayName()),
                 [&]() -> std::optional<Capture> {
                     Window found = plainX.waitForWindow(0ms);
                     if (found == None) return std::nullopt;
                     return plainX.capture(found, want.width, want.height);
                 },
                 [&](const Capture& shot) { return shot.pixels == want.pixels; });
         },
         {}},
        {"wayland", [&] { return timeToPage(GRIDVIEW_PATH, sheetPath, waylandEnv, outputShot, pageOnOutput); }, {}},
        {"sdl-wayland", [&] { return timeToPage(GRIDVIEW_PATH, sheetPath, sdlEnv, outputShot, pageOnOutput); }, {}},
        {"xwayland", [&] { return timeToPage(GRIDVIEW_PATH, sheetPath, xwaylandEnv, outputShot, pageOnOutput); }, {}},
    };

    for (int round = 0; round < rounds; ++round) {
        for (Path& path : paths) {
            // The last run's page must be gone first.
            auto deadline = Clock::now() + 5s;
            while (Clock::now() < deadline) {
                auto shot = outputShot();
                if (!shot || !pageOnOutput(*shot)) break;
                std::this_thread::sleep_for(5ms);
            }
            plainX.waitForWindowGone(plainX.waitForWindow(0ms), 5s);
            if (auto took = path.measure()) path.samples.push_back(*took);
        }
    }

    std::printf("Exec to the first exact page on screen, %d rounds (ms):\n", rounds);
    std::printf("  %-12s %8s %8s %8s %6s\n", "path", "median", "fastest", "slowest", "runs");
    for (const Path& path : paths) {
        if (path.samples.empty()) {
            std::printf("  %-12s never showed the page\n", path.label);
            continue;
        }
        std::printf("  %-12s %8.1f %8.1f %8.1f %6zu\n", path.label, median(path.samples),
                    *std::min_element(path.samples.begin(), path.samples.end()),
                    *std::max_element(path.samples.begin(), path.samples.end()), path.samples.size());
    }
    if (!paths[0].samples.empty() && !paths[1].samples.empty())
        std::printf("  wayland / x11:      %.2f\n", median(paths[1].samples) / median(paths[0].samples));
    if (!paths[1].samples.empty() && !paths[2].samples.empty())
        std::printf("  sdl-wayland / wayland: %.2f\n", median(paths[2].samples) / median(paths[1].samples));
    if (!paths[1].samples.empty() && !paths[3].samples.empty()) {
        const double ratio = median(paths[1].samples) / median(paths[3].samples);
        std::printf("  wayland / xwayland: %.2f; goal <= 1.2x: %s\n", ratio, ratio <= 1.2 ? "met" : "MISSED");
    }
    return 0;
}
