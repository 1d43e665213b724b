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
// thread: the program runs on without what it could not have, or ends with
// a message, but never aborts or crashes.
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
    for (int kilobytes : {20000, 25000, 30000, 40000, 50000, 80000}) {
        SCOPED_TRACE(kilobytes);
        auto child = launchThroughShell("ulimit -v " + std::to_string(kilobytes) + ";", sheet, server.displayName());
        auto status = child->waitForExit(3s);
        if (!status) {
            // Still running: a window is up and waiting, or the console wait
            // is; either way a close ends it.
            child->signal(SIGTERM);
            status = child->waitForExitOrKill(10s);
        }
        ASSERT_TRUE(status && status->exited) << xharness::describe(status) << "; stderr: " << child->standardError();
        EXPECT_TRUE(status->code == 0 || status->code == 1) << xharness::describe(status);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Hostile, testing::ValuesIn(viewerBuilds), buildName);

}  // namespace
}  // namespace e2e
