// Runs the compositor of a desktop for a test, as a session has it: sway
// (headless, the pixman renderer), mutter (GNOME's, nested on the test's
// own Xvfb) or KWin (KDE's, windowed on it), each with its own runtime
// folder and, where it wants one, its own session bus. The client's
// environment has both WAYLAND_DISPLAY and DISPLAY, DISPLAY being the test's
// Xvfb (a working X server that gridview must not choose), and XWayland is
// left off: wlroots finds free X displays only in :0 to :32, and tests run
// side by side.
//
// sway refuses to run as root, so when the test is root sway and its
// clients run as the user nobody. Screenshots: grim under sway, an X
// capture of the nested compositor's window otherwise.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer_fixture.h"
#include "x_harness.h"

namespace wayland {

using xharness::Capture;
using xharness::ChildProcess;

enum class Desktop { sway, mutter, kwin };

const char* desktopName(Desktop desktop);

struct DesktopOptions {
    Desktop desktop = Desktop::sway;
    // The size of one page pixel on the output, in device pixels.
    int scale = 1;
    // KWin only: a fractional output scale in 120ths (180 is 1.5), which
    // gives the output's size in place of scale.
    int scale120 = 0;
    // XWayland started with the compositor (for benches, which run one
    // session at a time); tests leave it off.
    bool xwayland = false;
    // The output in logical pixels.
    int width = 1024;
    int height = 768;
};

class DesktopSession {
public:
    explicit DesktopSession(const DesktopOptions& options);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool ok() const { return failure.empty(); }
    const std::string& error() const { return failure; }
    bool running() { return compositor && compositor->running(); }
    // The compositor's own standard error, for a failure's message.
    std::string compositorLog() const;

    // Whether the session's user may read path and the folders above it.
    std::string unreadableBySessionUser(const std::string& path) const;
    // Makes the folder (and what it holds) readable by the session's user.
    void share(const std::string& folder) const;
    // program itself when the session's user reaches it; else a copy of it
    // and of the back-end modules it loads from beside itself, made in a
    // folder below the shared folder (a build in a private folder, such as a
    // clone under /root, is out of the session user's reach). After share().
    std::string reachableProgram(const std::string& program, const std::string& sharedFolder) const;

    // The environment of a client of this session: WAYLAND_DISPLAY, DISPLAY
    // and XDG_RUNTIME_DIR.
    std::vector<std::string> clientEnvironment() const;
    // Runs argv (argv[0] the program's path) as the session's user, with
    // the client environment and extra on top (replacing what it names).
    std::unique_ptr<ChildProcess> launch(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& extra = {}) const;

    // The whole output in device pixels.
    std::optional<Capture> screenshot(std::string& why);
    // Presses and releases the key with this X keysym name ("Return", "a").
    bool pressKey(const std::string& keysymName);
    // The compositor's own close of the focused window: sway's kill,
    // Alt+F4 under mutter and KWin.
    bool closeFocusedWindow();

    // What a client of the compositor's XWayland needs, once it is up:
    // DISPLAY, and XAUTHORITY where XWayland asks for credentials; empty
    // when it never came.
    std::vector<std::string> xwaylandEnvironment();

    int scale() const { return settings.scale; }
    int deviceWidth() const;
    int deviceHeight() const;
    const std::string& x11DisplayName() const { return server->displayName(); }

private:
    bool startSway();
    bool startNested();
    bool waitForSocket();
    Window outputWindow();
    std::string runHelper(const std::vector<std::string>& argv, bool& succeeded) const;

    DesktopOptions settings;
    bool asNobody = false;
    std::unique_ptr<xharness::XServer> server;
    e2e::TempFolder runtime;
    e2e::TempFolder work;
    std::string socket;
    std::unique_ptr<ChildProcess> bus;
    std::string busAddress;
    std::unique_ptr<ChildProcess> compositor;
    std::string failure;
};

}  // namespace wayland
