// gridview.exe under Wine against the least a Windows program can do to
// show the same page (page_floor_win32.exe), both measured in the same run
// on the same kind of display: an Xvfb of each round's own with openbox, as
// the Windows end-to-end tests run them. Two figures, each a median with its
// ratio to the floor's:
//   first frame  from the exec of `wine PROGRAM` until the window holds the
//                specimen page, pixel for pixel (Wine's own start is in both);
//   key to exit  from an XTest Return to the process's end;
//   idle CPU     CPU time the process spends in two seconds with the page
//                up and nothing happening (clock ticks, so 10 ms steps).
// The programs take turns within each round, so a slow patch of a loaded
// machine falls on both.
//
//   wine_window_bench GRIDVIEW_EXE FLOOR_EXE [ROUNDS]
//
// WINEPREFIX and a running wineserver with its desktop are the caller's
// (bench/windows/run_windows_bench.sh sets them up).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "wine_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using xharness::ChildProcess;
using xharness::XServer;

struct Program {
    const char* label;
    std::string exe;
    std::string title;
    std::string argument;  // the sheet, or the page's raw pixels
    std::vector<double> firstFrame;
    std::vector<double> keyToExit;
    std::vector<double> idleCpu;
};

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool writeRawPage(const std::string& path, const xharness::Capture& page)
{
    std::ofstream file(path, std::ios::binary);
    for (std::uint32_t pixel : page.pixels) {
        const char bytes[4] = {static_cast<char>(pixel & 0xFF), static_cast<char>((pixel >> 8) & 0xFF),
                               static_cast<char>((pixel >> 16) & 0xFF), 0};
        file.write(bytes, 4);
    }
    return static_cast<bool>(file);
}

// One run of one program; false, with the reason printed, when it went wrong.
bool measure(Program& program, const xharness::Capture& want, const std::string& folder)
{
    XServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "no Xvfb: %s\n", server.error().c_str());
        return false;
    }
    auto windowManager = wine_e2e::startWindowManager(server, folder);
    if (!windowManager) return false;

    Clock::time_point start = Clock::now();
    ChildProcess child({wine_e2e::wineProgram(),
                        {wine_e2e::wineProgram(), program.exe, program.argument},
                        xharness::environmentFor(server.displayName()),
                        -1,
                        folder});
    Window window = wine_e2e::waitForTitledWindow(server, program.title, 60s);
    bool shown = false;
    while (window != None && !shown && millisecondsSince(start) < 60000) {
        auto shot = server.capture(window, want.width, want.height);
        shown = shot && shot->pixels == want.pixels;
    }
    if (!shown) {
        std::fprintf(stderr, "%s never showed the page\n", program.label);
        return false;
    }
    program.firstFrame.push_back(millisecondsSince(start));

    if (!server.waitForFocus(window, 30s)) {
        std::fprintf(stderr, "%s never got the focus\n", program.label);
        return false;
    }
    // Settled into its wait, as a user's program is by the time they press a key.
    std::this_thread::sleep_for(200ms);
    auto ticksBefore = child.cpuTicks();
    std::this_thread::sleep_for(2s);
    auto ticksAfter = child.cpuTicks();
    if (ticksBefore && ticksAfter)
        program.idleCpu.push_back(static_cast<double>(*ticksAfter - *ticksBefore) * 1000.0 /
                                  static_cast<double>(sysconf(_SC_CLK_TCK)));
    Clock::time_point pressed = Clock::now();
    server.pressChord({XK_Return});
    while (child.running() && millisecondsSince(pressed) < 60000) std::this_thread::sleep_for(1ms);
    if (child.running()) {
        std::fprintf(stderr, "%s did not end on the key\n", program.label);
        return false;
    }
    program.keyToExit.push_back(millisecondsSince(pressed));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "Usage: %s GRIDVIEW_EXE FLOOR_EXE [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    e2e::TempFolder temp;
    const std::string sheetPath = std::string(EXAMPLES_DIR) + "/dejavu-sans-mono-16x16.bmp";
    std::string error;
    const e2e::Sheet sheet = e2e::decodeWithImageMagick(sheetPath, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const xharness::Capture page = e2e::expectedPage(sheet, sheetPath);
    const std::string rawPage = temp.file("page.raw");
    if (!writeRawPage(rawPage, page)) return 1;

    Program gridview{"gridview.exe", argv[1], "gridview", sheetPath, {}, {}, {}};
    Program floor{"page_floor_win32.exe", argv[2], "page_floor", rawPage, {}, {}, {}};
    for (int round = 0; round < rounds; ++round) {
        Program* order[2] = {&gridview, &floor};
        if (round % 2) std::swap(order[0], order[1]);
        for (Program* program : order)
            if (!measure(*program, page, temp.root())) return 1;
    }

    std::printf("Under Wine on Xvfb with openbox, medians of %d rounds (ms); ratio = gridview.exe / floor\n", rounds);
    std::printf("  %-14s %12s %12s %8s\n", "figure", "gridview.exe", "floor", "ratio");
    auto row = [](const char* name, const std::vector<double>& ours, const std::vector<double>& floors) {
        double a = median(ours), b = median(floors);
        std::printf("  %-14s %12.1f %12.1f %8.2f\n", name, a, b, b > 0 ? a / b : 0.0);
    };
    row("first frame", gridview.firstFrame, floor.firstFrame);
    row("key to exit", gridview.keyToExit, floor.keyToExit);
    std::printf("  %-14s %12.1f %12.1f %8s  (CPU ms in 2 s idle)\n", "idle CPU", median(gridview.idleCpu),
                median(floor.idleCpu), "-");
    return 0;
}
