// First: Xlib's None macro must come after GoogleTest's headers.
#include "wine_fixture.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace wine_e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Looks for the EWMH property with which a window manager announces itself on the root window. The
// window id stored there is not followed; its presence with the right type is enough.
bool hasWindowManager(Display* display)
{
    // False creates the atom when no client has interned it yet, so the query below has a valid
    // name even before a window manager runs.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Success alone proves nothing: Xlib returns it for an absent property too, with type None and
    // count 0. The length 1 is in 32-bit units, room for one window id.
    bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                    &count, &after, &data) == Success &&
                 type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
}

// Compares the whole WM_NAME, case included, so a search for "gridview" does not stop at a window
// titled "gridvieww".
bool isTitled(Display* display, Window window, const std::string& title)
{
    char* name = nullptr;
    bool matches = XFetchName(display, window, &name) && name && title == name;
    if (name) XFree(name);
    return matches;
}

}  // namespace

std::string gridviewExe() { return GRIDVIEW_EXE_PATH; }

std::string gridviewwExe() { return GRIDVIEWW_EXE_PATH; }

std::string messageBoxProbeExe() { return MESSAGE_BOX_PROBE_EXE_PATH; }

// Debian's wine starts every program through the 32-bit loader once wine32
// is installed, and that loader hands a 64-bit program to a start.exe of
// its own: the process started is then not the program, which no signal
// reaches. The 64-bit loader, called directly, runs the program itself.
std::string wineProgram()
{
    // findProgram giving back the bare name counts as not found, and the search moves on to the
    // fixed path.
    if (std::string onPath = xharness::findProgram("wine64"); onPath != "wine64") return onPath;
    if (access("/usr/lib/wine/wine64", X_OK) == 0) return "/usr/lib/wine/wine64";
    return xharness::findProgram("wine");
}

std::unique_ptr<ChildProcess> launchGridview(const std::vector<std::string>& args, const std::string& display,
                                             const std::string& folder, int stdinFd)
{
    // Wine finds its own loader by argument 0, so that is the loader's path.
    std::vector<std::string> argv{wineProgram(), gridviewExe()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = std::make_unique<ChildProcess>(
        ChildProcess::Options{wineProgram(), argv, xharness::environmentFor(display), stdinFd, folder});
    // EXPECT, since ASSERT cannot be used in a function that returns a value. The caller gets a
    // non-null child even when the start failed.
    EXPECT_TRUE(child->started()) << "could not start wine";
    return child;
}

std::unique_ptr<ChildProcess> launchWindows(const std::vector<std::string>& args, const std::string& display,
                                            const std::string& folder)
{
    // No program is put in here, unlike in launchGridview: args[0] follows the loader directly, so
    // args must not be empty.
    std::vector<std::string> argv{wineProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = std::make_unique<ChildProcess>(
        ChildProcess::Options{wineProgram(), argv, xharness::environmentFor(display), -1, folder});
    EXPECT_TRUE(child->started()) << "could not start wine";
    return child;
}

std::unique_ptr<ChildProcess> startWindowed(const std::vector<std::string>& args, const std::string& display,
                                            const std::string& folder)
{
    // /unix lets start take the executable as a Unix path. The child returned is the one running
    // start, not gridvieww.exe itself.
    std::vector<std::string> line{"start", "/wait", "/unix", gridviewwExe()};
    line.insert(line.end(), args.begin(), args.end());
    return launchWindows(line, display, folder);
}

std::optional<MessageBoxText> readMessageBox(const std::string& display, const std::string& folder)
{
    auto probe = launchWindows({messageBoxProbeExe(), "30000"}, display, folder);
    auto status = probe->waitForExitOrKill(60s);
    if (!status || !status->exited || status->code != 0) return std::nullopt;
    const std::string output = probe->standardOutput();
    const std::size_t firstEnd = output.find('\n');
    // Without the npos check, firstEnd + 1 would wrap to 0 and search from the beginning again.
    const std::size_t secondEnd = firstEnd == std::string::npos ? firstEnd : output.find('\n', firstEnd + 1);
    if (secondEnd == std::string::npos) return std::nullopt;
    // The text comes last and takes all the rest, so it may hold newlines itself. "Error\n\nNo
    // file" has firstEnd 5 and secondEnd 6: caption "Error", empty ownerCaption, text "No file".
    return MessageBoxText{output.substr(0, firstEnd), output.substr(firstEnd + 1, secondEnd - firstEnd - 1),
                          output.substr(secondEnd + 1)};
}

std::unique_ptr<ChildProcess> startWindowManager(XServer& server, const std::string& folder)
{
    auto windowManager = std::make_unique<ChildProcess>(
        ChildProcess::Options{xharness::findProgram("openbox"),
                              {"openbox", "--sm-disable", "--config-file", OPENBOX_CONFIG_PATH},
                              xharness::environmentFor(server.displayName()),
                              -1,
                              folder});
    auto deadline = Clock::now() + 30s;
    // Ends early when openbox could not start or has died, rather than sitting out the 30 seconds.
    while (windowManager->started() && !hasWindowManager(server.display()) && windowManager->running() &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // Asked once more because the loop has several ways to end; only this answer decides the
    // result.
    if (hasWindowManager(server.display())) return windowManager;
    ADD_FAILURE() << "openbox did not come up: " << windowManager->standardError();
    return nullptr;
}

Window waitForTitledWindow(XServer& server, const std::string& title, xharness::Milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    // The search comes before the deadline test, so even a zero timeout looks once.
    do {
        if (Window window =
                server.findViewable([&](Display* display, Window window) { return isTitled(display, window, title); });
            window != None)
            return window;
        // Often: the window bench times the window's first frame from here.
        std::this_thread::sleep_for(1ms);
    } while (Clock::now() < deadline);
    // No failure is recorded here; the caller must check for None.
    return None;
}

void WineOnDisplay::SetUp()
{
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_FALSE(temp.root().empty()) << "no temporary folder";
    // Needs the server up and the folder made, hence the order. Declared last in the class,
    // windowManager is destroyed before temp and server.
    windowManager = startWindowManager(server, temp.root());
    // Turns the recorded failure into a fatal one, so GoogleTest skips the test body.
    ASSERT_NE(windowManager, nullptr);
}

WineOnDisplay::Running WineOnDisplay::launchOnPage()
{
    const std::string path = temp.file("sheet.bmp");
    const Sheet sheet = e2e::patternSheet(8, 8, 7);
    if (!e2e::writeSheet(path, sheet)) {
        ADD_FAILURE() << "could not write " << path;
        // Here child is null as well, so callers must check window before they touch child.
        return {};
    }
    return launchOnPage(sheet, path);
}

// argument must name a file that already holds sheet; the expected page is computed from both.
WineOnDisplay::Running WineOnDisplay::launchOnPage(const Sheet& sheet, const std::string& argument)
{
    Running running;
    running.child = launchGridview({argument}, server.displayName(), temp.root());
    Window window = waitForTitledWindow(server, "gridview");
    if (window == None) {
        ADD_FAILURE() << "no window appeared; the program: " << xharness::describe(running.child->waitForExit(0ms))
                      << ", stderr: " << running.child->standardError();
        // The child is handed back still set, but window stays None, which marks the launch as
        // failed.
        return running;
    }
    const Capture want = e2e::expectedPage(sheet, argument);
    const Capture got = server.captureWhen(
        window, e2e::screenWidth, e2e::screenHeight, [&](const Capture& shot) { return shot.pixels == want.pixels; },
        30s);
    // The last capture is compared again, since the wait may have ended by its timeout; the
    // difference then goes into the message.
    if (auto difference = e2e::differences(got, want); !difference.empty()) {
        ADD_FAILURE() << "the page never became complete: " << difference;
        return running;
    }
    if (!server.waitForFocus(window, 15s)) {
        ADD_FAILURE() << "the window never got the keyboard focus";
        return running;
    }
    // Set only after page and focus have come, so a window other than None means that keys can be
    // sent at once.
    running.window = window;
    return running;
}

// Needs a Running whose launch succeeded, as child is used unchecked.
void WineOnDisplay::expectCleanExit(Running& running)
{
    auto status = running.child->waitForExitOrKill(30s);
    // A failed ASSERT leaves only this function, not the calling test, and skips the window check
    // below.
    ASSERT_TRUE(status && status->exited && status->code == 0)
        << xharness::describe(status) << "; stderr: " << running.child->standardError();
    EXPECT_TRUE(server.waitForWindowGone(running.window, 15s)) << "the window is still there after the exit";
}

}  // namespace wine_e2e
