// How soon the page is on screen in each desktop's session, natively and
// through the compositor's XWayland: sway (headless, pixman), mutter
// (nested) and KWin (windowed), each started with its XWayland, one at a
// time. A run is timed from just before gridview's exec to the first
// screenshot of the compositor's output that holds the page exactly (grim
// under sway, an X capture of the nested compositor's window otherwise);
// the screenshot before it, which did not, bounds the moment from below.
// The two paths take turns in every round, so a machine's load falls on
// both alike. Prints per desktop and path the median, the interquartile
// range and the 90th percentile in milliseconds, the bracket's median
// width, and native / XWayland against the goal of at most 1.2.
//
// Usage: desktop_first_frame [ROUNDS] [sway|mutter|kwin ...]
#include "desktop_harness.h"
#include "weston_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using wayland::Desktop;
using wayland::DesktopSession;
using xharness::Capture;

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Samples {
    std::vector<double> found;    // the first screenshot with the page
    std::vector<double> bracket;  // found less the last screenshot without it
};

bool pageShown(DesktopSession& session, const Capture& want)
{
    std::string why;
    auto shot = session.screenshot(why);
    return shot && wayland::findPage(*shot, want, 1).has_value();
}

void timeOneRun(DesktopSession& session, const std::string& sheet, const Capture& want,
                const std::vector<std::string>& env, Samples& into)
{
    // The last run's page gone first.
    for (auto deadline = Clock::now() + 5s; Clock::now() < deadline && pageShown(session, want);)
        std::this_thread::sleep_for(10ms);
    const auto start = Clock::now();
    auto child = session.launch({GRIDVIEW_PATH, sheet}, env);
    double lastMiss = 0;
    while (millisecondsSince(start) < 20000 && child->running()) {
        const double before = millisecondsSince(start);
        if (pageShown(session, want)) {
            into.found.push_back(millisecondsSince(start));
            into.bracket.push_back(into.found.back() - lastMiss);
            break;
        }
        lastMiss = before;
    }
    child->signal(SIGKILL);
    child->waitForExit(5s);
}

void print(const char* desktop, const char* path, const Samples& samples)
{
    if (samples.found.empty()) {
        std::printf("  %-7s %-9s never showed the page\n", desktop, path);
        return;
    }
    std::printf("  %-7s %-9s %8.1f  [%6.1f-%6.1f] %8.1f %8.1f %5zu\n", desktop, path, quantile(samples.found, 0.5),
                quantile(samples.found, 0.25), quantile(samples.found, 0.75), quantile(samples.found, 0.9),
                quantile(samples.bracket, 0.5), samples.found.size());
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    std::vector<Desktop> desktops;
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        for (Desktop desktop : {Desktop::sway, Desktop::mutter, Desktop::kwin})
            if (name == wayland::desktopName(desktop)) desktops.push_back(desktop);
    }
    if (desktops.empty()) desktops = {Desktop::sway, Desktop::mutter, Desktop::kwin};

    e2e::TempFolder temp;
    const wayland::PatternPage written = wayland::writePatternPageOrEnd(temp);
    const std::string& sheetPath = written.sheetPath;
    const Capture& want = written.page;

    std::printf("Exec to the first exact page on screen, %d interleaved rounds (ms): median [IQR] p90,\n"
                "and the median time between the last screenshot without the page and the first with it\n",
                rounds);
    std::printf("  %-7s %-9s %8s  %15s %8s %8s %5s\n", "desktop", "path", "median", "IQR", "p90", "bracket", "runs");
    bool allMet = true;
    for (Desktop desktop : desktops) {
        wayland::DesktopOptions options;
        options.desktop = desktop;
        options.xwayland = true;
        DesktopSession session(options);
        const std::vector<std::string> nativeEnv =
            session.ok() ? session.xwaylandEnvironment() : std::vector<std::string>();
        if (!session.ok() || nativeEnv.empty()) {
            std::printf("  %-7s cannot start with XWayland: %s\n", wayland::desktopName(desktop),
                        session.ok() ? "no Xwayland came up" : session.error().c_str());
            allMet = false;
            continue;
        }
        session.share(temp.root());
        std::vector<std::string> xwaylandEnv = nativeEnv;
        xwaylandEnv.emplace_back("GRIDVIEW_BACKEND=x11");
        Samples native;
        Samples throughX;
        for (int round = 0; round < rounds; ++round) {
            timeOneRun(session, sheetPath, want, nativeEnv, native);
            timeOneRun(session, sheetPath, want, xwaylandEnv, throughX);
        }
        print(wayland::desktopName(desktop), "native", native);
        print(wayland::desktopName(desktop), "xwayland", throughX);
        if (native.found.empty() || throughX.found.empty()) {
            allMet = false;
            continue;
        }
        const double ratio = quantile(native.found, 0.5) / quantile(throughX.found, 0.5);
        std::printf("  %-7s native / xwayland %.2fx; goal <= 1.2x: %s\n", wayland::desktopName(desktop), ratio,
                    ratio <= 1.2 ? "met" : "MISSED");
        allMet = allMet && ratio <= 1.2;
    }
    std::printf("  every desktop: %s\n", allMet ? "met" : "MISSED");
    return 0;
}
