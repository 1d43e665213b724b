// What a hostile or unlucky session does to the viewer: descriptors closed
// at start, close signals in every phase of a run, a server that freezes,
// dies or never answers, a window destroyed by someone else, and too little
// memory. The viewer must end as asked, with the usual status, and never
// hang, abort or crash.
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "viewer_fixture.h"

namespace e2e {
namespace {

using e2e::PrintTo;

const std::string failureLine = "Error: Can not open file\n";

bool endedWith(const std::optional<xharness::ExitStatus>& status, int code)
{
    return status && status->exited && status->code == code;
}

// The SDL back end's GL driver is unloaded with its library after a lost
// connection, where the leak checker can no longer tell whose its memory
// was: children started meanwhile do not check for leaks.
class WithoutLeakChecks {
public:
    WithoutLeakChecks()
    {
        if (const char* options = std::getenv("ASAN_OPTIONS")) before = options;
        setenv("ASAN_OPTIONS", (before.empty() ? "" : before + ":").append("detect_leaks=0").c_str(), 1);
    }
    ~WithoutLeakChecks()
    {
        if (before.empty()) {
            unsetenv("ASAN_OPTIONS");
        } else {
            setenv("ASAN_OPTIONS", before.c_str(), 1);
        }
    }
    WithoutLeakChecks(const WithoutLeakChecks&) = delete;
    WithoutLeakChecks& operator=(const WithoutLeakChecks&) = delete;

private:
    std::string before;
};

class Hostile : public OnDisplayWith<Build> {
protected:
    // Runs the viewer through the shell, so the shell can close descriptors
    // or lower limits first: shellPrefix comes before the exec.
    std::unique_ptr<ChildProcess> launchThroughShell(const std::string& shellPrefix, const std::string& sheet,
                                                     const std::string& display)
    {
        const std::string script = shellPrefix + " exec \"$0\" \"$1\"";
        return std::make_unique<ChildProcess>(ChildProcess::Options{"/bin/sh",
                                                                    {"sh", "-c", script, GetParam().path, sheet},
                                                                    environmentFor(display, GetParam()),
                                                                    -1,
                                                                    temp.root()});
    }
};

// With standard output and error closed, no connection may take their
// numbers and have the error message written into it.
TEST_P(Hostile, ClosedStandardDescriptorsTakeNoMessage)
{
    for (const char* closing : {">&- 2>&-", "2>&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closing);
        auto failed = launchThroughShell(closing, temp.file("missing.bmp"), server.displayName());
        EXPECT_TRUE(endedWith(failed->waitForExitOrKill(15s), 1));
        // A window the failed run had goes with its connection; it must not
        // be taken for the next run's.
        for (Window left = server.waitForWindow(300ms); left != None; left = server.waitForWindow(300ms))
            ASSERT_TRUE(server.waitForWindowGone(left, 10s));

        ASSERT_TRUE(writeSheet(temp.file("sheet.bmp"), patternSheet(2, 2, 3)));
        auto shown = launchThroughShell(closing, temp.file("sheet.bmp"), server.displayName());
        const Window window = server.waitForWindow(15s);
        ASSERT_NE(window, None) << xharness::describe(shown->waitForExit(0ms));
        server.sendDeleteWindow(window);
        EXPECT_TRUE(endedWith(shown->waitForExitOrKill(15s), 0));
        ASSERT_TRUE(server.waitForWindowGone(window, 10s));
    }
}

// Held in the load by a FIFO whose writer never writes: each close signal
// still ends the program, with the status of a close.
TEST_P(Hostile, CloseSignalsEndALoadThatNeverEnds)
{
    for (int closeSignal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(closeSignal));
        const std::string fifo = temp.file("held-" + std::to_string(closeSignal));
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        HeldFifo held(fifo);
        ASSERT_TRUE(held.ok());
        auto child = launch(GetParam(), {fifo});
        const Window window = server.waitForWindow(15s);
        ASSERT_NE(window, None);
        child->signal(closeSignal);
        EXPECT_TRUE(endedWith(child->waitForExitOrKill(10s), 0));
        EXPECT_TRUE(server.waitForWindowGone(window, 10s));
    }
}

// Held in the load by a sheet whose read never ends, the window's close
// still ends the program, with the status of a close: a FIFO whose writer
// never writes, and a terminal nobody types on.
enum class HeldBy { fifo, terminal };
struct HeldSheet {
    const char* name;
    HeldBy by;
};
const HeldSheet heldSheets[] = {{"fifo", HeldBy::fifo}, {"terminal", HeldBy::terminal}};

class HeldLoad : public OnDisplayWith<std::tuple<Build, HeldSheet>> {};

TEST_P(HeldLoad, WindowCloseEndsIt)
{
    const auto& [build, held] = GetParam();
    std::string sheet;
    std::optional<HeldFifo> fifo;
    int master = -1, slave = -1;
    if (held.by == HeldBy::fifo) {
        sheet = temp.file("held");
        ASSERT_EQ(mkfifo(sheet.c_str(), 0600), 0);
        fifo.emplace(sheet);
        ASSERT_TRUE(fifo->ok());
    } else {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        sheet = name;
    }
    auto child = launch(build, {sheet});
    const Window window = server.waitForWindow(15s);
    ASSERT_NE(window, None) << xharness::describe(child->waitForExit(0ms));
    EXPECT_FALSE(child->waitForExit(200ms)) << "the load did not hold the program";
    server.sendDeleteWindow(window);
    auto status = child->waitForExitOrKill(10s);
    EXPECT_TRUE(endedWith(status, 0)) << xharness::describe(status) << "; stderr: " << child->standardError();
    EXPECT_TRUE(server.waitForWindowGone(window, 10s));
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
}

INSTANTIATE_TEST_SUITE_P(Builds, HeldLoad,
                         testing::Combine(testing::ValuesIn(viewerBuilds), testing::ValuesIn(heldSheets)),
                         buildAndRowName<HeldSheet>);

// A server that stops answering, or that dies, must not hold the program.
TEST_P(Hostile, FrozenServerDoesNotHoldACloseSignal)
{
    auto running = launchOnPage(GetParam());
    ASSERT_NE(running.window, None);
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    running.child->signal(SIGTERM);
    auto status = running.child->waitForExitOrKill(10s);
    kill(server.pid(), SIGCONT);
    EXPECT_TRUE(endedWith(status, 0)) << xharness::describe(status);
}

TEST_P(Hostile, ServerEndingIsAClose)
{
    const WithoutLeakChecks leaksUnchecked;
    auto running = launchOnPage(GetParam());
    ASSERT_NE(running.window, None);
    server.killServer();
    auto status = running.child->waitForExitOrKill(10s);
    EXPECT_TRUE(endedWith(status, 0)) << xharness::describe(status) << "; stderr: " << running.child->standardError();
}

TEST_P(Hostile, WindowDestroyedByAnotherClientIsAClose)
{
    const WithoutLeakChecks leaksUnchecked;
    auto running = launchOnPage(GetParam());
    ASSERT_NE(running.window, None);
    XDestroyWindow(server.display(), running.window);
    XSync(server.display(), False);
    auto status = running.child->waitForExitOrKill(10s);
    EXPECT_TRUE(endedWith(status, 0)) << xharness::describe(status) << "; stderr: " << running.child->standardError();
}

// A listener that accepts the connection and never says a word: the program
// is held in its connection set-up, and a close signal still ends it.
TEST_P(Hostile, SilentServerDoesNotHoldACloseSignal)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    int displayNumber = -1;
    for (int candidate = 70; candidate < 200 && displayNumber < 0; ++candidate) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + candidate));
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) displayNumber = candidate;
    }
    ASSERT_GE(displayNumber, 0) << "no free port for a display";
    ASSERT_EQ(listen(listener, 4), 0);

    ASSERT_TRUE(writeSheet(temp.file("sheet.bmp"), patternSheet(2, 2, 3)));
    ChildProcess child({GetParam().path,
                        {GetParam().path, temp.file("sheet.bmp")},
                        environmentFor("127.0.0.1:" + std::to_string(displayNumber), GetParam()),
                        -1,
                        temp.root()});
    // Held once the program has connected.
    int accepted = accept(listener, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    EXPECT_FALSE(child.waitForExit(200ms)) << "the program did not wait for the server";
    child.signal(SIGINT);
    EXPECT_TRUE(endedWith(child.waitForExitOrKill(10s), 0));
    if (accepted >= 0) close(accepted);
    close(listener);
}

// Too little memory for a big sheet, for the window's buffers or for a
// thread: the program runs on without what it could not have (a page whose
// key ends it, or no window, saying why, and the console's wait), or ends
// with "out of memory" and status 1, but never aborts, crashes or ends
// without a word. From 20,000 KB to 26,000 KB every step of 500 KB, where
// each of the window's needs in turn runs out, then every 100 KB to
// 31,000 KB, around where a window first fits: Xlib itself does not
// survive an allocation that fails part way (crashes were found 50 KB
// apart there).
TEST_P(Hostile, LowMemoryLimitsNeverCrash)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than these limits allow";
#endif
    const std::string sheet = temp.file("big.bmp");
    Sheet big;
    big.width = 4096;
    big.height = 1536;
    big.pixels.assign(static_cast<std::size_t>(big.width) * big.height, 0xFF00FF);
    for (std::size_t i = 0; i < big.pixels.size(); i += 7) big.pixels[i] = 0x102030;
    ASSERT_TRUE(writeSheet(sheet, big));
    std::vector<int> limits;
    for (int kilobytes = 20000; kilobytes <= 26000; kilobytes += 500) limits.push_back(kilobytes);
    for (int kilobytes = 26100; kilobytes <= 31000; kilobytes += 100) limits.push_back(kilobytes);
    limits.insert(limits.end(), {40000, 50000, 80000});
    for (int kilobytes : limits) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KB");
        auto child = launchThroughShell("ulimit -v " + std::to_string(kilobytes) + ";", sheet, server.displayName());
        // It ends by itself, or its window comes up, or it waits on the console.
        std::optional<xharness::ExitStatus> status;
        Window window = None;
        for (auto deadline = std::chrono::steady_clock::now() + 5s;
             !status && window == None && std::chrono::steady_clock::now() < deadline;)
            if (!(status = child->waitForExit(20ms))) window = server.waitForWindow(0ms);
        bool askedToEnd = false;
        if (window != None && server.waitForFocus(window, 5s)) {
            // Its page must still end on a key.
            ASSERT_TRUE(server.pressChord({XK_Return}));
            askedToEnd = true;
        } else if (!status) {
            child->signal(SIGTERM);
            askedToEnd = true;
        }
        if (!status) status = child->waitForExitOrKill(10s);
        const std::string said = child->standardError();
        ASSERT_TRUE(status && status->exited) << xharness::describe(status) << "; stderr: " << said;
        if (status->code == 1) {
            EXPECT_NE(said.find(": out of memory\n"), std::string::npos) << said;
        } else if (askedToEnd) {
            EXPECT_EQ(status->code, 0) << said;
        } else {
            // Ended at once without being asked: only the console's wait does
            // that, on its empty input, after the line that says why.
            EXPECT_EQ(status->code, 0) << said;
            EXPECT_NE(said.find(": no window ("), std::string::npos) << "ended without a word: " << said;
            if (!GetParam().backend) {
                EXPECT_NE(said.find("x11: "), std::string::npos) << said;
            }
        }
        if (window != None) {
            ASSERT_TRUE(server.waitForWindowGone(window, 10s));
        }
    }
}

// The keymap changed while the page waits (xmodmap, setxkbmap), then the
// key: it counts as what it now is. The change reaches the viewer however
// far its key lookup has come, so it is made at once.
struct KeymapChange {
    const char* name;
    std::vector<std::string> command;
    std::vector<KeyCode> keys;  // pressed together, by evdev keycode
    bool endsWait;
};

const KeymapChange keymapChanges[] = {
    {"f10_key_made_a_by_xmodmap", {"xmodmap", "-e", "keycode 76 = a A"}, {76}, true},
    {"a_key_made_f10_by_xmodmap", {"xmodmap", "-e", "keycode 38 = F10"}, {38}, false},
    {"caps_lock_made_escape_by_setxkbmap", {"setxkbmap", "-option", "caps:escape"}, {66}, true},
    // Right Alt with q is Alt with a letter on a US keyboard, AltGr's @ on a German one.
    {"right_alt_made_altgr_by_setxkbmap_de", {"setxkbmap", "de"}, {108, 24}, true},
};

class KeymapChanged : public OnDisplayWith<KeymapChange> {};

TEST_P(KeymapChanged, KeyFollowsItsNewMeaning)
{
    const KeymapChange& change = GetParam();
    auto running = launchOnPage(viewerBuilds[0]);
    ASSERT_NE(running.window, None);
    ASSERT_EQ(server.runClient(change.command), "");
    server.pressKeycodes(change.keys);
    if (!change.endsWait) {
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(running.child->running())
            << "the program ended: " << xharness::describe(running.child->waitForExit(0ms));
        server.pressKeycodes({36});  // Return
    }
    expectCleanExit(running);
}

INSTANTIATE_TEST_SUITE_P(Changes, KeymapChanged, testing::ValuesIn(keymapChanges),
                         [](const testing::TestParamInfo<KeymapChange>& info) { return testName(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Builds, Hostile, testing::ValuesIn(viewerBuilds), buildName);

}  // namespace
}  // namespace e2e
