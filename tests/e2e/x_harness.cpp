/*
 * Starts a private Xvfb and the programs under test as child processes, then drives and inspects
 * them over one Xlib connection. The server constructor must succeed before the window, input and
 * capture calls are used, since they go through the connection it opens. Waits are polling loops
 * against a steady-clock deadline, built on single-shot checks that treat a failed X request as
 * "not there". A child's output goes to in-memory files, and its end is collected once and
 * remembered, so later questions about it are answered from the stored status.
 */
#include "x_harness.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves declaring it to the program; glibc declares it too, but only for _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace xharness {

namespace {

using Clock = std::chrono::steady_clock;

// Wait loops sleep this long between checks, so a wait can overrun its timeout by about one
// interval plus the time of the last check.
constexpr Milliseconds pollInterval{10};

// Windows vanish under the harness's feet all the time (a child exits while
// it is being captured); such requests fail and give nothing instead.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The pointers lead into the caller's strings, hence the non-const reference: the vector must
// outlive the result and stay unchanged while it is in use. Callers build these arrays before
// fork, because allocating memory in the forked child is not async-signal-safe.
std::vector<char*> cStrings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) pointers.push_back(s.data());
    // The exec functions find the end of the array by this null pointer.
    pointers.push_back(nullptr);
    return pointers;
}

// In the forked child, before exec: only async-signal-safe calls.
void dieWithParent(int signalNumber) { prctl(PR_SET_PDEATHSIG, signalNumber); }

// The code means two things: the exit status when the first member is true, the signal number when
// it is false. Stops and continues are not an end and give nothing.
std::optional<ExitStatus> decode(int waitStatus)
{
    if (WIFEXITED(waitStatus)) return ExitStatus{true, WEXITSTATUS(waitStatus)};
    if (WIFSIGNALED(waitStatus)) return ExitStatus{false, WTERMSIG(waitStatus)};
    return std::nullopt;
}

// Reads with pread at an offset of its own. The child writes through the same open file
// description, so moving the shared offset here would make its next output land in the wrong
// place. This also lets the text be read repeatedly, even while the child runs.
std::string readWholeFd(int fd)
{
    std::string text;
    if (fd < 0) return text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return text;
}

// Position of the lowest set bit: a red mask of 0xF800 gives 11. The test for zero ends the loop
// for an empty mask, which would otherwise never show a set bit.
int channelShift(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Both modes first move the channel down to bit 0. For a 5-bit channel holding 16, scaled gives 16
// * 255 / 31 = 131, while topBits gives 16 << 3 = 128. In topBits mode a full 5-bit channel
// becomes 0xF8, not 0xFF, and a 10-bit 1023 becomes 1023 >> 2 = 255.
std::uint32_t channelTo8Bits(unsigned long pixel, unsigned long mask, XServer::Channels channels)
{
    if (!mask) return 0;
    unsigned long value = (pixel & mask) >> channelShift(mask);
    unsigned long top = mask >> channelShift(mask);
    if (channels == XServer::Channels::scaled) return static_cast<std::uint32_t>(value * 255 / top);
    int bits = std::popcount(top);
    return static_cast<std::uint32_t>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

}  // namespace

// With -displayfd Xvfb picks a free display itself and writes its number once it is ready, so
// servers started side by side do not compete for one number. Failures are recorded as text
// instead of thrown, and a server already started is still ended by the destructor.
XServer::XServer(const std::vector<std::string>& screens, const std::vector<std::string>& extraArguments)
{
    // The handler is set for the whole process. Xlib's default one would end the test program at
    // the first request on a vanished window.
    XSetErrorHandler(ignoreXError);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        failure = "pipe: " + std::string(std::strerror(errno));
        return;
    }
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-wr"};
    for (std::size_t screen = 0; screen < screens.size(); ++screen)
        args.insert(args.end(), {"-screen", std::to_string(screen), screens[screen]});
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    auto argv = cStrings(args);
    serverPid = fork();
    if (serverPid == 0) {
        dieWithParent(SIGTERM);
        // The pipe was made close-on-exec so that other children do not inherit it; Xvfb itself
        // needs the write end, so the flag is cleared in this child only.
        fcntl(ready[1], F_SETFD, 0);
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, STDIN_FILENO);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // While the parent held a write end, the read below could never see end-of-file, and an Xvfb
    // that died at once would cost the full deadline.
    close(ready[1]);
    if (serverPid < 0) {
        failure = "fork: " + std::string(std::strerror(errno));
        close(ready[0]);
        return;
    }
    std::string number;
    auto deadline = Clock::now() + 20s;
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd input{ready[0], POLLIN, 0};
        // The short poll timeout brings control back to the deadline check even when Xvfb stays
        // silent.
        if (poll(&input, 1, 100) <= 0) continue;
        char buffer[32];
        ssize_t got = read(ready[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(ready[0]);
    // The newline marks the number as complete: a "1" read alone could be the start of "12\n",
    // which becomes display ":12".
    if (number.find('\n') == std::string::npos) {
        failure = "Xvfb gave no display number";
        return;
    }
    name = ":" + number.substr(0, number.find('\n'));
    connection = XOpenDisplay(name.c_str());
    if (!connection) {
        failure = "cannot connect to Xvfb at " + name;
        return;
    }
    int event, error, major, minor;
    if (!XTestQueryExtension(connection, &event, &error, &major, &minor)) failure = "Xvfb has no XTest";
}

// Simulates the loss of the display. The server is reaped here, and the cleared pid keeps the
// destructor from signalling a process that may have taken over the number. The connection is null
// afterwards, so calls that use it must not follow.
void XServer::killServer()
{
    if (serverPid <= 0) return;
    kill(serverPid, SIGKILL);
    waitpid(serverPid, nullptr, 0);
    serverPid = -1;
    // Closing a connection to a dead server would end this process in Xlib.
    connection = nullptr;
}

// Asks politely first and polls for the end, then kills after 5 seconds; either way the server is
// reaped and leaves no zombie.
XServer::~XServer()
{
    if (connection) XCloseDisplay(connection);
    if (serverPid <= 0) return;
    kill(serverPid, SIGTERM);
    auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        if (waitpid(serverPid, nullptr, WNOHANG) == serverPid) return;
        std::this_thread::sleep_for(pollInterval);
    }
    kill(serverPid, SIGKILL);
    waitpid(serverPid, nullptr, 0);
}

Window XServer::root() const { return DefaultRootWindow(connection); }

// Call this before starting the program whose windows are to be counted. It also catches windows
// that come and go too quickly for polling to see.
void XServer::watchForNewWindows()
{
    XSelectInput(connection, root(), SubstructureNotifyMask);
    // True discards events already queued, so the count starts from this moment.
    XSync(connection, True);
    createdWindows = 0;
}

// The round trip brings in the events for everything the server has done so far. The total grows
// over repeated calls until the next watchForNewWindows.
int XServer::newWindowCount()
{
    XSync(connection, False);
    while (XPending(connection)) {
        XEvent event;
        XNextEvent(connection, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root()) ++createdWindows;
    }
    return createdWindows;
}

// Lists the root's direct children in stacking order, bottom first. A window that vanishes between
// the tree query and the attribute query is simply skipped.
std::vector<Window> XServer::topLevelWindows()
{
    std::vector<Window> viewable;
    Window rootReturn, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(connection, root(), &rootReturn, &parent, &children, &count)) return viewable;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(connection, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.c_class == InputOutput)
            viewable.push_back(children[i]);
    }
    if (children) XFree(children);
    return viewable;
}

// The check comes before the deadline test, so a zero timeout still looks once; the other do-while
// waits here behave the same.
Window XServer::waitForWindow(Milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    do {
        auto windows = topLevelWindows();
        if (!windows.empty()) return windows.front();
        std::this_thread::sleep_for(pollInterval);
    } while (Clock::now() < deadline);
    return None;
}

// Walks the whole tree depth first, starting with the root itself. A match that is not viewable
// does not end the search, and its children are still visited.
Window XServer::findViewable(const std::function<bool(Display*, Window)>& matches)
{
    std::vector<Window> toVisit{root()};
    while (!toVisit.empty()) {
        const Window window = toVisit.back();
        toVisit.pop_back();
        XWindowAttributes attributes;
        if (matches(connection, window) && XGetWindowAttributes(connection, window, &attributes) &&
            attributes.map_state == IsViewable)
            return window;
        Window rootReturn, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(connection, window, &rootReturn, &parent, &children, &count)) {
            // Backwards onto the stack, so the first child is looked at first.
            for (unsigned int i = count; i > 0; --i) toVisit.push_back(children[i - 1]);
        }
        if (children) XFree(children);
    }
    return None;
}

Window XServer::waitForViewable(const std::function<bool(Display*, Window)>& matches, Milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    do {
        if (Window window = findViewable(matches); window != None) return window;
        std::this_thread::sleep_for(pollInterval);
    } while (Clock::now() < deadline);
    return None;
}

bool XServer::windowExists(Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(connection, window, &attributes) != 0;
}

bool XServer::waitForWindowGone(Window window, Milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    do {
        if (!windowExists(window)) return true;
        std::this_thread::sleep_for(pollInterval);
    } while (Clock::now() < deadline);
    return false;
}

// XGetImage fails when the window is not viewable or the rectangle reaches outside it, so asking
// for a size larger than the window gives nothing. On success each pixel is packed as 0xRRGGBB
// whatever the visual's own masks are.
std::optional<Capture> XServer::capture(Window window, int width, int height, Channels channels)
{
    XImage* image = XGetImage(connection, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Capture shot{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            shot.pixels[static_cast<std::size_t>(y) * width + x] =
                channelTo8Bits(pixel, image->red_mask, channels) << 16 |
                channelTo8Bits(pixel, image->green_mask, channels) << 8 |
                channelTo8Bits(pixel, image->blue_mask, channels);
        }
    }
    XDestroyImage(image);
    return shot;
}

// On timeout it returns the last capture, accepted or not, so the caller can report how it
// differs; the caller must therefore check the result again. If no capture succeeded, the result
// is a default Capture.
Capture XServer::captureWhen(Window window, int width, int height, const std::function<bool(const Capture&)>& accept,
                             Milliseconds timeout, Channels channels)
{
    Capture last;
    auto deadline = Clock::now() + timeout;
    do {
        if (auto shot = capture(window, width, height, channels)) {
            last = std::move(*shot);
            if (accept(last)) return last;
        }
        std::this_thread::sleep_for(pollInterval);
    } while (Clock::now() < deadline);
    return last;
}

// Climbs from window to the root and counts a window as its own descendant. None and PointerRoot
// are special focus values, not windows, and must not be passed to XQueryTree.
bool XServer::isDescendant(Window window, Window ancestor)
{
    while (window != None && window != PointerRoot) {
        if (window == ancestor) return true;
        Window rootReturn, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(connection, window, &rootReturn, &parent, &children, &count)) return false;
        if (children) XFree(children);
        // The root has no parent; it was already compared with ancestor above.
        if (window == rootReturn) return false;
        window = parent;
    }
    return false;
}

// Focus on a child window counts too, since a program may hand the keyboard to a window inside its
// top-level one.
bool XServer::focusIsOn(Window window)
{
    Window focus;
    int revert;
    XGetInputFocus(connection, &focus, &revert);
    return isDescendant(focus, window);
}

bool XServer::waitForFocus(Window window, Milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    do {
        if (focusIsOn(window)) return true;
        std::this_thread::sleep_for(pollInterval);
    } while (Clock::now() < deadline);
    return false;
}

// The sync makes the server process the request before the caller goes on to send keys.
void XServer::setInputFocus(Window window)
{
    XSetInputFocus(connection, window, RevertToNone, CurrentTime);
    XSync(connection, False);
}

KeyCode XServer::keycodeOf(KeySym keysym) { return XKeysymToKeycode(connection, keysym); }

// Gives keysym a key of its own and makes that key a modifier, where modifierIndex is the row of
// X's modifier map. It changes the keyboard for the whole server, and fails when no keycode is
// unused.
bool XServer::mapSpareKeycode(KeySym keysym, int modifierIndex)
{
    int first, last;
    XDisplayKeycodes(connection, &first, &last);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(connection, static_cast<KeyCode>(first), last - first + 1, &perKeycode);
    if (!map) return false;
    int spare = 0;
    for (int code = last; code >= first && !spare; --code) {
        bool empty = true;
        // The table holds perKeycode entries for each keycode, counted from first: with first 8
        // and 7 entries each, keycode 10 owns entries 14 to 20.
        for (int i = 0; i < perKeycode; ++i) empty = empty && map[(code - first) * perKeycode + i] == NoSymbol;
        if (empty) spare = code;
    }
    XFree(map);
    if (!spare) return false;
    KeySym symbols[] = {keysym};
    XChangeKeyboardMapping(connection, spare, 1, symbols, 1);
    XModifierKeymap* modifiers = XGetModifierMapping(connection);
    // The insertion may return a newly allocated map in place of the one passed in, so the result
    // has to replace the old pointer.
    modifiers = XInsertModifiermapEntry(modifiers, static_cast<KeyCode>(spare), modifierIndex);
    // The server answers MappingBusy while an affected modifier key is held down; 50 tries at 10
    // ms allow about half a second for its release.
    for (int attempt = 0; attempt < 50 && XSetModifierMapping(connection, modifiers) == MappingBusy; ++attempt)
        std::this_thread::sleep_for(pollInterval);
    XFreeModifiermap(modifiers);
    XSync(connection, False);
    return keycodeOf(keysym) != 0;
}

// All keysyms are resolved before anything is pressed, so an unknown one returns false with no key
// left down. Keys go down in order and up in reverse: Control then c, c up, Control up. Only the
// key is looked up, not the Shift it may need, so a chord must name Shift itself.
bool XServer::pressChord(const Chord& chord)
{
    std::vector<KeyCode> codes;
    for (KeySym keysym : chord) {
        KeyCode code = keycodeOf(keysym);
        if (!code) return false;
        codes.push_back(code);
    }
    for (KeyCode code : codes) XTestFakeKeyEvent(connection, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(connection, *code, False, CurrentTime);
    XSync(connection, False);
    return true;
}

// The same press and release order as pressChord, for keys chosen by keycode, including those that
// have no keysym.
void XServer::pressKeycodes(const std::vector<KeyCode>& keycodes)
{
    for (KeyCode code : keycodes) XTestFakeKeyEvent(connection, code, True, CurrentTime);
    for (auto code = keycodes.rbegin(); code != keycodes.rend(); ++code)
        XTestFakeKeyEvent(connection, *code, False, CurrentTime);
    XSync(connection, False);
}

// Xlib keeps a copy of the keyboard mapping for each connection. A new connection loads the
// current one, so a change made by another client is seen. Only the first layout group is looked
// up.
KeySym XServer::keysymOf(KeyCode keycode, int level)
{
    Display* fresh = XOpenDisplay(name.c_str());
    if (!fresh) return NoSymbol;
    KeySym keysym = XkbKeycodeToKeysym(fresh, keycode, 0, level);
    XCloseDisplay(fresh);
    return keysym;
}

// Runs a helper client to its end, for at most 30 seconds. An empty result means success;
// otherwise the text names the program, how it ended and what it wrote to standard error. An empty
// argv throws from at().
std::string XServer::runClient(const std::vector<std::string>& argv)
{
    ChildProcess client({findProgram(argv.at(0)), argv, environmentFor(name), -1, {}});
    auto status = client.waitForExitOrKill(30s);
    if (status && status->exited && status->code == 0) return {};
    return argv[0] + ": " + describe(status) + " " + client.standardError();
}

void XServer::moveInsideWindow(Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(connection, window, &attributes)) return;
    int x, y;
    Window child;
    // The fake motion takes root coordinates, so the window's centre is translated first: in a 640
    // x 480 window at (100, 50) that is (420, 290).
    XTranslateCoordinates(connection, window, root(), attributes.width / 2, attributes.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(connection, -1, x, y, CurrentTime);
    XSync(connection, False);
}

// Clicks wherever the pointer is, so moveInsideWindow comes first when a particular window is
// meant.
void XServer::clickButton(unsigned int button)
{
    XTestFakeButtonEvent(connection, button, True, CurrentTime);
    XTestFakeButtonEvent(connection, button, False, CurrentTime);
    XSync(connection, False);
}

// Sends the message a window manager sends when the user closes a window. It is only a request:
// the program has to act on it, and acceptsDeleteWindow tells whether it announced that it does.
void XServer::sendDeleteWindow(Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(connection, window, False, NoEventMask, &event);
    XSync(connection, False);
}

// Reads the older WM_NAME property; a missing name and an empty one both give an empty string.
std::string XServer::windowName(Window window)
{
    char* text = nullptr;
    std::string result;
    if (XFetchName(connection, window, &text) && text) result = text;
    if (text) XFree(text);
    return result;
}

std::optional<std::string> XServer::netWindowName(Window window)
{
    Atom property = XInternAtom(connection, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(connection, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so 4096 covers names up to 16384 bytes.
    if (XGetWindowProperty(connection, window, property, 0, 4096, False, utf8, &type, &format, &count, &after, &data) !=
        Success)
        return std::nullopt;
    std::optional<std::string> result;
    // A property that is missing or of another type comes back with a different type, and gives no
    // name instead of misread bytes.
    if (type == utf8 && format == 8 && data) result = std::string(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return result;
}

bool XServer::acceptsDeleteWindow(Window window)
{
    Atom deleteWindow = XInternAtom(connection, "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(connection, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) found = found || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return found;
}

// Output goes to memory files because a pipe nobody drains would fill up and block the child.
// Neither a failed fork nor a failed exec throws: the first leaves running() false, the second
// shows as exit status 127.
ChildProcess::ChildProcess(const Options& options)
{
    outFd = memfd_create("child-stdout", MFD_CLOEXEC);
    errFd = memfd_create("child-stderr", MFD_CLOEXEC);
    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = options.env;
    auto argv = cStrings(args);
    auto envp = cStrings(env);
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int input = options.stdinFd >= 0 ? options.stdinFd : devNull;
    childPid = fork();
    if (childPid == 0) {
        dieWithParent(SIGKILL);
        dup2(input, STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        // Closes every other inherited descriptor, so the child cannot hold open a pipe or FIFO of
        // the test. It must follow the dup2 calls, since their sources are among those closed.
        close_range(3, ~0U, 0);
        // Status 126 tells a missing working folder from a failed exec, 127. The folder changes
        // first, so a relative program path is resolved from there.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        execve(options.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(devNull);
}

// running() also reaps a child that has already ended, so only one still alive needs killing and
// waiting for.
ChildProcess::~ChildProcess()
{
    if (running()) {
        kill(childPid, SIGKILL);
        int waitStatus;
        waitpid(childPid, &waitStatus, 0);
    }
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
}

// The one place where the child's end is collected. waitpid can report it only once, so the status
// is kept and later calls return without asking the system again.
bool ChildProcess::running()
{
    if (childPid <= 0 || status) return false;
    int waitStatus;
    if (waitpid(childPid, &waitStatus, WNOHANG) == childPid) {
        status = decode(waitStatus);
        return !status;
    }
    return true;
}

// Checks before it looks at the clock, so a timeout of 0ms is a plain query of the present state.
std::optional<ExitStatus> ChildProcess::waitForExit(Milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(pollInterval);
    return status;
}

// After a timeout the result is empty even though the killed child's status is stored, so the
// caller can tell a hang from a program that ended by a signal of its own.
std::optional<ExitStatus> ChildProcess::waitForExitOrKill(Milliseconds timeout)
{
    if (waitForExit(timeout)) return status;
    kill(childPid, SIGKILL);
    waitForExit(5s);
    return std::nullopt;
}

void ChildProcess::signal(int signalNumber)
{
    // Once the child is reaped its pid may belong to another process, so the signal is sent only
    // while it is known to be uncollected.
    if (running()) kill(childPid, signalNumber);
}

std::string ChildProcess::standardOutput() const { return readWholeFd(outFd); }

std::string ChildProcess::standardError() const { return readWholeFd(errFd); }

// The result is in clock ticks, which the caller converts with sysconf(_SC_CLK_TCK). It is empty
// once the process has been reaped, since its /proc entry is then gone.
std::optional<long long> processCpuTicks(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    // The command name may hold spaces and parentheses; the fields after it do not.
    auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::vector<std::string> field;
    std::string word;
    while (fields >> word) field.push_back(word);
    // Field 3 of the file (the state) comes first here; utime and stime are fields 14 and 15.
    if (field.size() < 13) return std::nullopt;
    // Field n of the file sits at index n - 3 here: user time, 14, at 11 and system time, 15, at
    // 12.
    return std::stoll(field[11]) + std::stoll(field[12]);
}

std::optional<long long> ChildProcess::cpuTicks() const { return processCpuTicks(childPid); }

// Passes on the test run's own environment minus the variables that choose a display, back end or
// scale, so a child sees only the settings a test adds. An empty display leaves DISPLAY unset
// altogether.
std::vector<std::string> environmentFor(const std::string& display)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        // A driver chosen by whoever runs the tests would bypass the back-end order under test.
        if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") ||
            text.starts_with("WAYLAND_SOCKET=") || text.starts_with("SDL_VIDEODRIVER=") ||
            text.starts_with("GRIDVIEW_BACKEND=") || text.starts_with("GDK_SCALE="))
            continue;
        env.emplace_back(text);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

std::string describe(const std::optional<ExitStatus>& status)
{
    if (!status) return "still running at the deadline (killed)";
    if (status->exited) return "exit status " + std::to_string(status->code);
    return "killed by signal " + std::to_string(status->code) + " (" + strsignal(status->code) + ")";
}

// execve does no PATH search, so it is done here in PATH order. An empty entry stands for the
// current folder, as in a shell. When nothing is found the bare name is returned, and the failure
// shows up when it is run.
std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

}  // namespace xharness
