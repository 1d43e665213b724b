// Drives programs under an X server of the test's own: starts Xvfb on a free
// display, spawns a program without a shell, finds its window, captures the
// window's pixels and feeds it keys, buttons and close requests through XTest.
//
// Every wait has a deadline, so a program that hangs fails its test instead of
// hanging the suite; nothing here asserts how fast anything happens.
#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace xharness {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// Pixels as 0xRRGGBB, rows top to bottom.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A key chord: the keys are pressed in order and released in reverse.
using Chord = std::vector<KeySym>;

class XServer {
public:
    // Starts Xvfb with one screen of each geometry given ("WxHxDEPTH", screen
    // 0 first) and connects to screen 0; ok() tells whether that worked and
    // error() why not. extraArguments go to Xvfb as they are.
    explicit XServer(const std::vector<std::string>& screens = {"1024x768x24"},
                     const std::vector<std::string>& extraArguments = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return connection && failure.empty(); }
    const std::string& error() const { return failure; }
    const std::string& displayName() const { return name; }
    Display* display() const { return connection; }
    Window root() const;
    // The Xvfb process, for tests that freeze the server.
    pid_t pid() const { return serverPid; }
    // Kills the server as a crash would, and lets go of the connection to it.
    void killServer();

    // From now on, remembers every window created as a child of the root.
    void watchForNewWindows();
    // How many top-level windows were created since watchForNewWindows().
    int newWindowCount();

    // The first viewable top-level window, once one is up; None on timeout.
    Window waitForWindow(Milliseconds timeout = 10s);
    bool windowExists(Window window);
    bool waitForWindowGone(Window window, Milliseconds timeout = 5s);
    // The first viewable window anywhere below the root (a window manager
    // puts its frames between) that matches, depth first; None when none
    // does. waitForViewable looks again until the deadline.
    Window findViewable(const std::function<bool(Display*, Window)>& matches);
    Window waitForViewable(const std::function<bool(Display*, Window)>& matches, Milliseconds timeout = 30s);

    // How a channel wider or narrower than 8 bits comes back as 8: scaled
    // to 0..255, or its top 8 bits, which is what an 8-bit colour placed in
    // a wider channel (depth 30's 10 bits) keeps whether it was shifted or
    // scaled and rounded there.
    enum class Channels { scaled, topBits };
    std::optional<Capture> capture(Window window, int width, int height, Channels channels = Channels::scaled);
    // Captures until accept() holds or the deadline passes; gives the last
    // capture either way (empty when none could be taken).
    Capture captureWhen(Window window, int width, int height, const std::function<bool(const Capture&)>& accept,
                        Milliseconds timeout = 10s, Channels channels = Channels::scaled);

    // Whether keyboard focus is on window or one of its descendants.
    bool focusIsOn(Window window);
    bool waitForFocus(Window window, Milliseconds timeout = 5s);
    void setInputFocus(Window window);

    // 0 when the keymap has no key for keysym.
    KeyCode keycodeOf(KeySym keysym);
    // Gives keysym a keycode that has none, with the modifier bit (e.g.
    // Mod5Mask) when it is a modifier; false when no keycode is free.
    bool mapSpareKeycode(KeySym keysym, int modifierIndex);
    // false when some key of the chord is not in the keymap.
    bool pressChord(const Chord& chord);
    // The same by keycode, for keys the test names by their place on the
    // keyboard (a layout names them differently), e.g. 49 for the key left
    // of 1 under the server's evdev keycodes.
    void pressKeycodes(const std::vector<KeyCode>& keycodes);
    // The keysym the server's keymap gives keycode at shift level level (0
    // plain, 1 Shift, 2 AltGr) of its first group, read on a connection of
    // its own, so a keymap changed since this one started is read fresh.
    KeySym keysymOf(KeyCode keycode, int level);
    void moveInsideWindow(Window window);
    void clickButton(unsigned int button);

    void sendDeleteWindow(Window window);
    // Runs an X client of the system's (setxkbmap, xmodmap, xrdb) on this
    // server to its end: empty when it succeeded, else what went wrong.
    std::string runClient(const std::vector<std::string>& argv);

    std::string windowName(Window window);
    std::optional<std::string> netWindowName(Window window);
    bool acceptsDeleteWindow(Window window);

private:
    std::vector<Window> topLevelWindows();
    bool isDescendant(Window window, Window ancestor);

    pid_t serverPid = -1;
    Display* connection = nullptr;
    std::string name;
    std::string failure;
    int createdWindows = 0;
};

struct ExitStatus {
    bool exited = false;  // ended by exit(); otherwise by signal
    int code = 0;         // exit code, or the signal number
};

class ChildProcess {
public:
    struct Options {
        std::string program;            // path passed to execve
        std::vector<std::string> argv;  // argv[0] included
        std::vector<std::string> env;   // "NAME=value", the whole environment
        int stdinFd = -1;               // -1: /dev/null
        std::string workingDirectory;   // empty: the test's own
    };

    explicit ChildProcess(const Options& options);
    ~ChildProcess();  // kills the child if it still runs and reaps it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return childPid > 0; }
    pid_t pid() const { return childPid; }
    bool running();
    // The exit status, or nullopt when the child still runs at the deadline.
    std::optional<ExitStatus> waitForExit(Milliseconds timeout = 10s);
    // Kills the child (SIGKILL), reaps it and gives nullopt if it has not
    // exited by the deadline; the usual end of a test whose child must end.
    std::optional<ExitStatus> waitForExitOrKill(Milliseconds timeout = 10s);
    void signal(int signalNumber);

    std::string standardOutput() const;
    std::string standardError() const;

    // User plus system CPU time of the whole process so far, in clock ticks.
    std::optional<long long> cpuTicks() const;

private:
    pid_t childPid = -1;
    std::optional<ExitStatus> status;
    int outFd = -1;
    int errFd = -1;
};

// The test's own environment without DISPLAY, WAYLAND_DISPLAY and the
// variables that choose a back end or a HiDPI scale, plus DISPLAY=display
// when display is not empty.
std::vector<std::string> environmentFor(const std::string& display);

std::string describe(const std::optional<ExitStatus>& status);

// User plus system CPU time of a whole process so far, in clock ticks;
// nullopt when /proc has no such process.
std::optional<long long> processCpuTicks(pid_t pid);

// The first executable called name on PATH, or name itself when none is.
std::string findProgram(const std::string& name);

}  // namespace xharness
