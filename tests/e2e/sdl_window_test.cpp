// The SDL2 back end (gridview built without the native X11 one) on X
// servers and window managers it must survive: other depths and screens, a
// screen smaller than the window, a manager that forces other sizes, the
// connection or the window lost; and what it must not do: run a program
// from PATH or share its pixels with other users.
#include "viewer_fixture.h"

// After GoogleTest, whose names Xlib's macros would clash with.
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

using e2e::PrintTo;
using Clock = std::chrono::steady_clock;

const std::string sdlViewer = GRIDVIEW_PATH;

// The pixels of want a width x height window shows: the page clipped to
// the window, black where the window reaches past it.
Capture pageInWindow(const Capture& want, int width, int height)
{
    Capture visible{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, 0)};
    for (int y = 0; y < std::min(height, want.height); ++y)
        for (int x = 0; x < std::min(width, want.width); ++x)
            visible.pixels[static_cast<std::size_t>(y) * width + x] = want.at(x, y);
    return visible;
}

class SdlOn : public testing::Test {
protected:
    // An Xvfb with the screens given, a sheet and the page it must give.
    void startServer(const std::vector<std::string>& screens)
    {
        server = std::make_unique<XServer>(screens);
        ASSERT_TRUE(server->ok()) << server->error();
        ASSERT_FALSE(temp.root().empty());
        path = temp.file("sheet.bmp");
        const Sheet sheet = patternSheet(8, 8, 5);
        ASSERT_TRUE(writeSheet(path, sheet));
        want = expectedPage(sheet, path);
    }

    std::unique_ptr<ChildProcess> launch(const std::string& display, std::vector<std::string> env = {})
    {
        if (env.empty()) env = xharness::environmentFor(display);
        env.push_back("GRIDVIEW_BACKEND=sdl");
        auto child =
            std::make_unique<ChildProcess>(ChildProcess::Options{sdlViewer, {sdlViewer, path}, env, -1, temp.root()});
        EXPECT_TRUE(child->started());
        return child;
    }

    // Captures width x height of window until it is the page as such a
    // window shows it; the differences that remain, empty when none.
    std::string waitForPage(Window window, int width, int height)
    {
        const Capture visible = pageInWindow(want, width, height);
        auto deadline = Clock::now() + 15s;
        Capture got;
        do {
            if (auto shot = server->capture(window, width, height, XServer::Channels::topBits)) got = std::move(*shot);
            if (got.pixels == visible.pixels) return {};
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < deadline);
        return differences(got, visible);
    }

    void expectCleanEnd(ChildProcess& child)
    {
        auto status = child.waitForExitOrKill(15s);
        EXPECT_TRUE(status && status->exited && status->code == 0)
            << xharness::describe(status) << "; stderr: " << child.standardError();
    }

    std::unique_ptr<XServer> server;
    TempFolder temp;
    std::string path;
    Capture want;
};

TEST_F(SdlOn, Depth30ShowsExactPage)
{
    startServer({"1024x768x30"});
    auto child = launch(server->displayName());
    Window window = server->waitForWindow(15s);
    ASSERT_NE(window, None) << child->standardError();
    EXPECT_EQ(waitForPage(window, screenWidth, screenHeight), "");
    server->setInputFocus(window);
    ASSERT_TRUE(server->pressChord({XK_Return}));
    expectCleanEnd(*child);
}

// On a screen smaller than the window the window starts at the top-left
// corner, so the page's start is in sight.
TEST_F(SdlOn, SmallScreenPutsWindowAtTopLeft)
{
    startServer({"400x300x24"});
    auto child = launch(server->displayName());
    Window window = server->waitForWindow(15s);
    ASSERT_NE(window, None) << child->standardError();
    int x = -1, y = -1;
    Window child_;
    XTranslateCoordinates(server->display(), window, server->root(), 0, 0, &x, &y, &child_);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(waitForPage(window, 400, 300), "");
    server->setInputFocus(window);
    ASSERT_TRUE(server->pressChord({XK_Return}));
    expectCleanEnd(*child);
}

// No back end can show an 8-bit PseudoColor display: one line says so and
// the run goes on without a window.
TEST_F(SdlOn, PseudoColorSaysOneLineAndRunsWithoutWindow)
{
    startServer({"1024x768x8"});
    auto child = launch(server->displayName());
    expectCleanEnd(*child);
    const std::string said = child->standardError();
    EXPECT_NE(said.find("PseudoColor"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// A window manager of the test's own that gives the window its size, not
// the one asked for, and can unmap and map it again.
class SizeForcingManager {
public:
    SizeForcingManager(const std::string& displayName, int width, int height)
        : display(XOpenDisplay(displayName.c_str())), width(width), height(height)
    {
        if (!display) return;
        XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display, False);
        thread = std::thread([this] { run(); });
    }
    ~SizeForcingManager()
    {
        stopping = true;
        if (thread.joinable()) thread.join();
        if (display) XCloseDisplay(display);
    }
    SizeForcingManager(const SizeForcingManager&) = delete;
    SizeForcingManager& operator=(const SizeForcingManager&) = delete;

    bool ok() const { return display != nullptr; }
    void remap() { remapRequested = true; }
    int maps() const { return mapCount.load(); }

private:
    void run()
    {
        pollfd watched{ConnectionNumber(display), POLLIN, 0};
        Window managed = None;
        while (!stopping) {
            if (remapRequested.exchange(false) && managed != None) {
                XUnmapWindow(display, managed);
                XSync(display, False);
                XMapWindow(display, managed);
                ++mapCount;
            }
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == MapRequest) {
                    managed = event.xmaprequest.window;
                    XMoveResizeWindow(display, managed, 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height));
                    XMapWindow(display, managed);
                    ++mapCount;
                } else if (event.type == ConfigureRequest) {
                    XWindowChanges changes{};
                    changes.x = 0;
                    changes.y = 0;
                    changes.width = width;
                    changes.height = height;
                    XConfigureWindow(display, event.xconfigurerequest.window, CWX | CWY | CWWidth | CWHeight, &changes);
                }
            }
            XFlush(display);
            poll(&watched, 1, 20);
        }
    }

    Display* display;
    int width;
    int height;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> remapRequested{false};
    std::atomic<int> mapCount{0};
};

struct ForcedSize {
    const char* name;
    int width;
    int height;
};

const ForcedSize forcedSizes[] = {
    {"larger_800x600", 800, 600},  {"wider_1000x500", 1000, 500},     {"smaller_400x300", 400, 300},
    {"smaller_600x400", 600, 400}, {"narrow_tall_300x700", 300, 700},
};

class SdlUnderManager : public SdlOn, public testing::WithParamInterface<ForcedSize> {};

TEST_P(SdlUnderManager, PageExactAtForcedSizeAndAfterRemap)
{
    const ForcedSize& size = GetParam();
    startServer({"1024x768x24"});
    SizeForcingManager manager(server->displayName(), size.width, size.height);
    ASSERT_TRUE(manager.ok());
    auto child = launch(server->displayName());
    Window window = server->waitForWindow(15s);
    ASSERT_NE(window, None) << child->standardError();
    EXPECT_EQ(waitForPage(window, size.width, size.height), "") << "at first";
    const int mapsBefore = manager.maps();
    manager.remap();
    auto deadline = Clock::now() + 10s;
    while (manager.maps() == mapsBefore && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_NE(server->waitForWindow(10s), None);
    EXPECT_EQ(waitForPage(window, size.width, size.height), "") << "after unmap and map";
    ASSERT_TRUE(child->running()) << xharness::describe(child->waitForExit(0ms)) << child->standardError();
    server->setInputFocus(window);
    ASSERT_TRUE(server->pressChord({XK_Return}));
    expectCleanEnd(*child);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SdlUnderManager, testing::ValuesIn(forcedSizes),
                         [](const testing::TestParamInfo<ForcedSize>& info) { return std::string(info.param.name); });

struct Loss {
    const char* name;
    std::function<void(XServer&, Window)> cause;
};

const Loss losses[] = {
    {"xkill",
     [](XServer& server, Window window) {
         XKillClient(server.display(), window);
         XSync(server.display(), False);
     }},
    {"destroyed_by_another_client",
     [](XServer& server, Window window) {
         XDestroyWindow(server.display(), window);
         XSync(server.display(), False);
     }},
    {"server_ends", [](XServer& server, Window) { server.killServer(); }},
};

class SdlLoses : public SdlOn, public testing::WithParamInterface<Loss> {};

// Losing the window or the connection counts as a close: status 0, no
// abort, at most one line said.
TEST_P(SdlLoses, WindowOrConnectionAndEndsAsClose)
{
    startServer({"1024x768x24"});
    // Closing the lost connection unloads the GL driver, and its memory is
    // then no module's: the sanitized build's leak check, which leaves the
    // system libraries' own memory out, cannot tell it apart here.
    std::vector<std::string> env;
    for (const std::string& entry : xharness::environmentFor(server->displayName()))
        if (!entry.starts_with("ASAN_OPTIONS=")) env.push_back(entry);
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    auto child = launch(server->displayName(), env);
    Window window = server->waitForWindow(15s);
    ASSERT_NE(window, None) << child->standardError();
    ASSERT_EQ(waitForPage(window, screenWidth, screenHeight), "");
    GetParam().cause(*server, window);
    expectCleanEnd(*child);
    const std::string said = child->standardError();
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

INSTANTIATE_TEST_SUITE_P(Losses, SdlLoses, testing::ValuesIn(losses),
                         [](const testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

// Nothing runs from PATH: a dbus-launch planted first on PATH, which libdbus
// would autolaunch without a session bus address, is never run; and the
// shared memory the process makes is its user's alone.
TEST_F(SdlOn, RunsNothingFromPathAndSharesNoMemory)
{
    startServer({"1024x768x24"});
    const std::string marker = temp.file("dbus-launch-ran");
    const std::string planted = temp.file("dbus-launch");
    {
        std::ofstream script(planted);
        script << "#!/bin/sh\ntouch '" << marker << "'\n";
    }
    ASSERT_EQ(chmod(planted.c_str(), 0755), 0);
    std::vector<std::string> env;
    for (const std::string& entry : xharness::environmentFor(server->displayName())) {
        if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") || entry.starts_with("XDG_RUNTIME_DIR=") ||
            entry.starts_with("PATH="))
            continue;
        env.push_back(entry);
    }
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + temp.root() + ":" + (path ? path : "/usr/bin:/bin"));
    auto child = launch(server->displayName(), env);
    Window window = server->waitForWindow(15s);
    ASSERT_NE(window, None) << child->standardError();
    ASSERT_EQ(waitForPage(window, screenWidth, screenHeight), "");

    // /proc/sysvipc/shm: key, shmid, perms (octal), size, cpid, ...
    std::ifstream segments("/proc/sysvipc/shm");
    std::string line;
    std::getline(segments, line);
    while (std::getline(segments, line)) {
        std::istringstream fields(line);
        long long key = 0, id = 0, size = 0, creator = 0;
        std::string perms;
        fields >> key >> id >> perms >> size >> creator;
        if (creator != child->pid()) continue;
        EXPECT_EQ(std::stoi(perms, nullptr, 8) & 077, 0) << "segment " << id << " has mode " << perms;
    }
    server->setInputFocus(window);
    ASSERT_TRUE(server->pressChord({XK_Return}));
    expectCleanEnd(*child);
    struct stat status {};
    EXPECT_NE(stat(marker.c_str(), &status), 0) << "dbus-launch from PATH ran";
}

// A dead key (here the key left of 1 made dead circumflex, as on German
// and French layouts) types its accent and ends the wait.
TEST_F(SdlOn, DeadKeyEndsWait)
{
    startServer({"1024x768x24"});
    KeyCode grave = server->keycodeOf(XK_grave);
    ASSERT_NE(grave, 0);
    KeySym dead[] = {XK_dead_circumflex, XK_degree};
    XChangeKeyboardMapping(server->display(), grave, 2, dead, 1);
    XSync(server->display(), False);
    auto child = launch(server->displayName());
    Window window = server->waitForWindow(15s);
    ASSERT_NE(window, None) << child->standardError();
    ASSERT_EQ(waitForPage(window, screenWidth, screenHeight), "");
    ASSERT_TRUE(server->waitForFocus(window, 5s));
    ASSERT_TRUE(server->pressChord({XK_dead_circumflex}));
    expectCleanEnd(*child);
}

}  // namespace
}  // namespace e2e
