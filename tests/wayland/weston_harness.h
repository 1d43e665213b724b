// Runs weston for a test: on the test's own Xvfb through weston's X11 back
// end (a seat, fed through XTest), or headless (no seat). Both run with
// --debug, so weston-screenshooter may capture the output.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer_fixture.h"
#include "x_harness.h"

namespace wayland {

using xharness::Capture;
using xharness::ChildProcess;

struct WestonOptions {
    std::string backend = "x11";  // "x11" or "headless"
    int width = 1024;
    int height = 768;
    int scale = 1;
    std::string shell;      // e.g. "fullscreen-shell.so"; empty: weston's desktop shell
    bool xwayland = false;  // weston's own XWayland, for X11 clients of the session
};

class Weston {
public:
    // x11Display is the X server the X11 back end opens its output on;
    // ignored headless. ok() tells whether the compositor came up.
    Weston(const WestonOptions& options, const std::string& x11Display);
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool ok() const { return failure.empty(); }
    const std::string& error() const { return failure; }
    const std::string& socketName() const { return socket; }
    const std::string& runtimeDir() const { return runtime.root(); }
    bool running() { return compositor && compositor->running(); }
    void stop();  // ends the compositor, as a crash or logout would
    void kill();  // kills it at once (SIGKILL)

    // The environment a client of this compositor gets: no DISPLAY.
    std::vector<std::string> clientEnvironment() const;
    // The same with DISPLAY naming weston's XWayland, as a session has both;
    // empty when it never said it listens.
    std::vector<std::string> xwaylandEnvironment() const;

    // The whole output as the compositor composed it, in output pixels.
    std::optional<Capture> screenshot(std::string& why);

private:
    WestonOptions settings;
    e2e::TempFolder runtime;
    e2e::TempFolder shots;
    std::string socket = "gridview-test";
    std::unique_ptr<ChildProcess> compositor;
    std::string failure;
};

// Where the page (want, in logical pixels, drawn scale times as big with each
// pixel a scale x scale block) lies in shot, exactly; nullopt when nowhere.
struct Place {
    int x = 0;
    int y = 0;
};
std::optional<Place> findPage(const Capture& shot, const Capture& want, int scale);

// Screenshots from shoot(why) until want shows exactly (see findPage) while
// child runs, for at most 30 s: where it shows, and the screenshot it shows
// in when shown is given; nullopt, with why the page never showed, else.
using Screenshooter = std::function<std::optional<Capture>(std::string& why)>;
std::optional<Place> waitForPage(ChildProcess& child, const Capture& want, int scale, const Screenshooter& shoot,
                                 std::string& why, Capture* shown = nullptr);

// The benches' sheet: a 16 x 16 pattern written into folder, and the page
// gridview shows with it. A bench that cannot write it has nothing to
// measure: this says so and ends the process with status 1.
struct PatternPage {
    std::string sheetPath;
    Capture page;
};
PatternPage writePatternPageOrEnd(const e2e::TempFolder& folder);

}  // namespace wayland
