// The native X11 window back end, tried first whenever an X display can be
// opened: a plain Xlib window is on screen within a few milliseconds and
// costs a couple of megabytes, where a toolkit's start costs tens of both.
//
// Every Xlib call runs on the window thread, so Xlib needs no locks of its
// own (no XInitThreads). The thread sleeps in poll() on the X connection and
// the wake event (backends/poll_loop.h), with a timer only while changed
// rows are held back, so it costs nothing while the program waits. Changed
// rows go to the window straight from the frame, under its lock, through an
// XImage over the frame's own pixels when they are what the visual holds
// (32 bits, 0xRRGGBB, at scale 1), so no second copy of the page is kept;
// other visuals and scales go through an image of a few rows, converted and
// put in turn. The rows are put when the program has gone to wait or has
// drawn for a while; a server that stops answering in the middle of a put
// holds the lock, and then a close waits no longer for it than its grace
// (core/frame.h). A page drawn once gains nothing from shared memory, whose
// set-up costs more round trips than the one put it would speed up.
//
// The program may go on as soon as the window is made and its map asked
// for: it loads and draws while the server maps the window, and what it
// draws goes out in one put once it waits. Before the map only what a
// window manager reads when it maps the window is set, all of it under
// atoms the protocol predefines; the atoms that cost a round trip, and the
// properties they name, follow the map.
//
// On a HiDPI desktop (GDK_SCALE, or the Xft.dpi resource) each pixel of the
// frame is shown as a whole k x k block of a window k times the frame's size.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

// Xlib names its key event type KeyPress, as the portable key struct is named.
constexpr int keyPressEvent = KeyPress;
#undef KeyPress

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/poll_loop.h"
#include "core/backend.h"
#include "core/window_thread.h"
#include "keys/keysym_keys.h"

namespace graphics {

namespace {

// Xlib reports protocol errors through one process-wide handler; only the
// window thread talks to X. Errors such as a focus request that races a
// window manager are harmless and ignored instead of ending the process.
int ignoreProtocolError(Display*, XErrorEvent*) { return 0; }

// A broken connection is reported here and then to the session's exit
// handler, which records it and returns instead of letting Xlib end the
// process (libX11 1.7 and later); the close then goes the usual way. Xlib
// also gives up a connection it has no memory to go on with, and says so
// in errno, as its own handler reads it.
int stayQuietOnConnectionLoss(Display*) { return 0; }

int lowestBit(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

// Where the 8-bit channels of a 0x00RRGGBB pixel go in the visual's pixels:
// a narrower channel keeps the colour's top bits, a wider one gets them at
// its top.
struct PixelLayout {
    explicit PixelLayout(const Visual* visual, int depth)
        : redMask(visual->red_mask), greenMask(visual->green_mask), blueMask(visual->blue_mask),
          // A 32-bit visual's spare bits are alpha, which must read opaque.
          opaqueBits((depth >= 32 ? ~0UL : (1UL << depth) - 1) & 0xFFFFFFFFUL &
                     ~(visual->red_mask | visual->green_mask | visual->blue_mask))
    {
    }

    unsigned long convert(Pixel pixel) const
    {
        return place((pixel >> 16) & 0xFF, redMask) | place((pixel >> 8) & 0xFF, greenMask) |
               place(pixel & 0xFF, blueMask) | opaqueBits;
    }

    static unsigned long place(unsigned long channel, unsigned long mask)
    {
        int width = std::popcount(mask);
        unsigned long scaled = width <= 8 ? channel >> (8 - width) : channel << (width - 8);
        return (scaled << lowestBit(mask)) & mask;
    }

    unsigned long redMask, greenMask, blueMask, opaqueBits;
};

// The buffer of the rows being converted.
struct FreeBytes {
    void operator()(char* bytes) const { std::free(bytes); }
};

// Whether the address-space and data limits (ulimit -v, ulimit -d) leave
// room for Xlib to run a window and put imageBytes to it (a put that starts
// inside a row copies what it sends). Xlib does not survive an allocation
// that fails part way through (an assertion in its request queue, a crash
// in XOpenDisplay's own clean-up), so under a limit that leaves too little
// the back end declines before it starts. The
// margin is what Xlib took under such a limit in the tests, twice over:
// with no room for a thread's own malloc arena every small allocation
// takes a page. Without a limit nothing is read.
bool memoryLimitLeavesRoom(std::size_t imageBytes)
{
    rlimit addressSpace{RLIM_INFINITY, RLIM_INFINITY};
    rlimit data{RLIM_INFINITY, RLIM_INFINITY};
    getrlimit(RLIMIT_AS, &addressSpace);
    getrlimit(RLIMIT_DATA, &data);
    if (addressSpace.rlim_cur == RLIM_INFINITY && data.rlim_cur == RLIM_INFINITY) return true;
    // In pages: all mappings, resident, shared, text, libraries, data and stacks.
    unsigned long long pages[6] = {};
    if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
        for (unsigned long long& field : pages)
            if (std::fscanf(statm, "%llu", &field) != 1) break;
        std::fclose(statm);
    }
    const auto pageBytes = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    const unsigned long long needed = imageBytes + (std::size_t{4} << 20);
    auto leavesRoom = [&](const rlimit& limit, unsigned long long usedPages) {
        return limit.rlim_cur == RLIM_INFINITY || usedPages * pageBytes + needed <= limit.rlim_cur;
    };
    return leavesRoom(addressSpace, pages[0]) && leavesRoom(data, pages[5]);
}

// The largest scale a HiDPI setting may ask for: more than any desktop
// uses, and a window of at most 5120 x 3840.
constexpr int largestScale = 8;

// A whole number of at least 1 spelled out in full, or nothing.
std::optional<int> wholeNumber(const char* text)
{
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1) return std::nullopt;
    return static_cast<int>(std::min<long>(value, largestScale));
}

// The value of the Xft.dpi resource in the resources xrdb gave the server
// (name, colon, value; one a line), or nothing. Read by hand: Xlib's own
// resource parser would first load the locale's tables.
std::optional<double> xftDpi(const char* resources)
{
    if (!resources) return std::nullopt;
    std::string_view rest(resources);
    while (!rest.empty()) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (name != "Xft.dpi") continue;
        std::string value(line.substr(colon + 1));
        char* end = nullptr;
        double dpi = std::strtod(value.c_str(), &end);
        if (end != value.c_str() && std::isfinite(dpi)) return dpi;
    }
    return std::nullopt;
}

// How many window pixels a frame pixel takes each way: GDK_SCALE when it
// is set to a whole number, else the Xft.dpi resource at 96 a step, rounded
// down; 1 without either. A window larger than the screen would show only
// part of the page, so the scale is cut to what the screen holds.
int desktopScale(Display* display, int screenNumber, int frameWidth, int frameHeight)
{
    int scale = 1;
    if (std::optional<int> fromEnvironment = wholeNumber(std::getenv("GDK_SCALE"))) {
        scale = *fromEnvironment;
    } else if (std::optional<double> dpi = xftDpi(XResourceManagerString(display))) {
        scale = std::clamp(static_cast<int>(*dpi / 96), 1, largestScale);
    }
    while (scale > 1 && (frameWidth * scale > DisplayWidth(display, screenNumber) ||
                         frameHeight * scale > DisplayHeight(display, screenNumber)))
        --scale;
    return scale;
}

// Which key presses end the wait: the keysym the keymap gives the press at
// its shift level and group (XKB's own lookup, or the core keymap's rules
// on a server without XKB), through the keysym rule. No text is looked up:
// XLookupString would read Xlib's locale tables on its first call, most of
// the program's start, and which keys count follows from the keysym alone.
//
// The keymap is fetched once the page is up and nothing else is due; a key
// pressed before then is held and classified once it is. Keymap changes
// (xmodmap, setxkbmap) are asked for in the same flush as the fetch, ahead
// of it, so none is missed, and each is fetched when it is reported, before
// the next key is looked up.
class KeyLookup {
public:
    explicit KeyLookup(Frame& frame) : frame(frame) {}

    bool isReady() const { return ready; }
    bool isHoldingKeys() const { return !held.empty(); }

    void prepare(Display* display)
    {
        if (ready) return;
        ready = true;
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (XkbQueryExtension(display, &opcode, &xkbEventBase, &error, &major, &minor)) {
            XkbSelectEventDetails(display, XkbUseCoreKbd, XkbMapNotify, XkbAllClientInfoMask, XkbAllClientInfoMask);
            XkbSelectEventDetails(display, XkbUseCoreKbd, XkbNewKeyboardNotify,
                                  XkbNKN_KeycodesMask | XkbNKN_DeviceIDMask, XkbNKN_KeycodesMask | XkbNKN_DeviceIDMask);
        } else {
            xkbEventBase = -1;
        }
        // The first lookup fetches the keymap; its keysym does not matter.
        int firstKeycode = 0, lastKeycode = 0;
        XDisplayKeycodes(display, &firstKeycode, &lastKeycode);
        keysymOf(display, static_cast<unsigned>(firstKeycode), 0);
        // Xlib's own requests for keymap changes would wait for the next flush.
        XFlush(display);
        for (const auto& [keycode, state] : std::exchange(held, {})) classify(display, keycode, state);
    }

    void press(Display* display, const XKeyEvent& key)
    {
        if (ready) {
            classify(display, key.keycode, key.state);
        } else {
            held.emplace_back(key.keycode, key.state);
        }
    }

    // A keymap change reported as a core MappingNotify, or as XKB's events.
    bool handleKeymapChange(XEvent& event)
    {
        if (event.type == MappingNotify) {
            if (ready && (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier))
                XRefreshKeyboardMapping(&event.xmapping);
            return true;
        }
        if (xkbEventBase < 0 || event.type != xkbEventBase) return false;
        auto& xkb = reinterpret_cast<XkbEvent&>(event);
        if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify)
            XkbRefreshKeyboardMapping(&xkb.map);
        return true;
    }

private:
    static KeySym keysymOf(Display* display, unsigned keycode, unsigned state)
    {
        KeySym keysym = NoSymbol;
        unsigned consumed = 0;
        XkbLookupKeySym(display, static_cast<KeyCode>(keycode), state, &consumed, &keysym);
        return keysym;
    }

    void classify(Display* display, unsigned keycode, unsigned state)
    {
        // Ctrl and Alt are Control and Mod1 alone: AltGr, usually Mod5, is not Alt.
        KeyPress press = translateKeysym(static_cast<std::uint32_t>(keysymOf(display, keycode, state)),
                                         (state & ControlMask) != 0, (state & Mod1Mask) != 0);
        if (keyEndsWait(press)) frame.latchKey();
    }

    Frame& frame;
    bool ready = false;
    int xkbEventBase = -1;
    std::vector<std::pair<unsigned, unsigned>> held;  // keycode and state, in the order pressed
};

// Everything X the window thread holds, torn down in its destructor in the
// order the server needs. Only the window thread creates, uses and destroys it.
class X11Session {
public:
    explicit X11Session(Frame& frame) : frame(frame), keys(frame) {}

    ~X11Session()
    {
        // Also after the connection broke: Xlib then reports it once more to
        // the exit handler, which returns, and frees its side of everything.
        if (!display) return;
        if (window) XDestroyWindow(display, window);
        if (gc) XFreeGC(display, gc);
        if (image) {
            image->data = nullptr;  // the frame's, or owned by rowBytes
            XDestroyImage(image);
        }
        if (colormap) XFreeColormap(display, colormap);
        // The quiet handlers stay through the close: closing a broken
        // connection reports the break once more.
        XCloseDisplay(display);
        XSetErrorHandler(previousErrorHandler);
        XSetIOErrorHandler(previousIoErrorHandler);
    }

    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // Opens the display and makes the image. False when there is no display
    // or it cannot show the frame; the frame is told why.
    bool connect()
    {
        if (!memoryLimitLeavesRoom(static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.height()) *
                                   sizeof(Pixel))) {
            frame.explainNoWindow("x11: the process's memory limit leaves too little for a window");
            return false;
        }
        errno = 0;
        display = XOpenDisplay(nullptr);
        if (!display) {
            const char* name = std::getenv("DISPLAY");
            frame.explainNoWindow(!name || !*name   ? std::string("x11: DISPLAY is not set")
                                  : errno == ENOMEM ? std::string("x11: no memory to open display ") + name
                                                    : std::string("x11: cannot open display ") + name);
            return false;
        }
        previousErrorHandler = XSetErrorHandler(ignoreProtocolError);
        previousIoErrorHandler = XSetIOErrorHandler(stayQuietOnConnectionLoss);
        XSetIOErrorExitHandler(display, recordConnectionLoss, this);
        if (!chooseVisual()) {
            frame.explainNoWindow(std::string("x11: display ") + DisplayString(display) +
                                  " has no TrueColor visual of depth 15, 16, 24 or 30");
            return false;
        }
        scale = desktopScale(display, DefaultScreen(display), frame.width(), frame.height());
        if (!createImage()) {
            frame.explainNoWindow("x11: no memory for the window's image");
            return false;
        }
        return true;
    }

    // Makes the window and asks for it to be mapped; the server's answers
    // come as events. False when there is no window to be had.
    bool createWindow()
    {
        int screenNumber = DefaultScreen(display);
        Window root = RootWindow(display, screenNumber);
        int x = std::max(0, (DisplayWidth(display, screenNumber) - windowWidth()) / 2);
        int y = std::max(0, (DisplayHeight(display, screenNumber) - windowHeight()) / 2);

        XSetWindowAttributes attributes{};
        attributes.background_pixel = layout->convert(0);
        attributes.border_pixel = 0;
        attributes.colormap = colormap ? colormap : DefaultColormap(display, screenNumber);
        attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
        unsigned long valueMask = CWBackPixel | CWBorderPixel | CWEventMask | (colormap ? CWColormap : 0);
        window =
            XCreateWindow(display, root, x, y, static_cast<unsigned>(windowWidth()),
                          static_cast<unsigned>(windowHeight()), 0, depth, InputOutput, visual, valueMask, &attributes);
        gc = XCreateGC(display, window, 0, nullptr);
        if (!window || !gc) {
            frame.explainNoWindow(std::string("x11: no window on display ") + DisplayString(display));
            return false;
        }
        describeForTheMap(x, y);
        XMapWindow(display, window);
        XFlush(display);
        return true;
    }

    // What needs atoms of the server's own, once the map is on its way:
    // one round trip for all of them, while the program loads and draws.
    // The map's own events are handled after it, so the focus request on
    // the map can name _NET_ACTIVE_WINDOW.
    void describeAfterTheMap()
    {
        const char* atomNames[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME",      "_NET_WM_ICON_NAME",
                                   "UTF8_STRING",  "_NET_WM_PID",      "_NET_ACTIVE_WINDOW"};
        Atom atoms[std::size(atomNames)];
        if (!XInternAtoms(display, const_cast<char**>(atomNames), static_cast<int>(std::size(atomNames)), False, atoms))
            return;
        wmProtocols = atoms[0];
        wmDeleteWindow = atoms[1];
        netActiveWindow = atoms[6];
        XChangeProperty(display, window, wmProtocols, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&wmDeleteWindow), 1);
        // The title as UTF-8 too, for window managers that read only that.
        const std::string& title = frame.title();
        const auto* titleBytes = reinterpret_cast<const unsigned char*>(title.data());
        const int titleLength = static_cast<int>(title.size());
        XChangeProperty(display, window, atoms[2], atoms[4], 8, PropModeReplace, titleBytes, titleLength);
        XChangeProperty(display, window, atoms[3], atoms[4], 8, PropModeReplace, titleBytes, titleLength);
        long pid = static_cast<long>(getpid());
        XChangeProperty(display, window, atoms[5], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }

    int connectionFd() const { return ConnectionNumber(display); }
    bool isConnectionLost() const { return connectionLost; }
    void loseConnection() { connectionLost = true; }
    bool isGone() const { return connectionLost || windowDestroyed; }

    // The poll loop's side (backends/poll_loop.h). Every event already sent
    // is handled, which also sends out what is queued; then changed rows go
    // out once the program waits, or showWithin after the first of them
    // changed, so a page drawn in pieces reaches the server as one put.
    // Rows change only with a wake-up, so the frame, whose lock the program
    // takes for every glyph it draws, is looked at only after one or once
    // rows held back are due.
    void handleEvents(bool)
    {
        endIfOutOfMemory();
        while (!connectionLost && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
        sleepFor = -1;
        if (!rowsMayHaveChanged && !showBy) return;
        rowsMayHaveChanged = false;
        auto now = std::chrono::steady_clock::now();
        if (frame.programIsWaiting() || (showBy && now >= *showBy)) {
            showChangedRows();
            showBy.reset();
            return;
        }
        if (!showBy && !frame.hasChangedRows()) return;
        if (!showBy) showBy = now + showWithin;
        sleepFor = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*showBy - now).count());
    }

    // Events Xlib has already read from the connection, while waiting for a
    // reply or flushing requests, are no longer seen by poll() on the socket.
    bool readyToSleep()
    {
        if (connectionLost) return true;
        // Whatever is queued goes out before the thread sleeps.
        XFlush(display);
        // The key lookup's set-up waits until a key needs it or the page is
        // up and nothing else is due, so it never holds up the first put.
        if (!keys.isReady() && !isGone() &&
            (keys.isHoldingKeys() || (sleepFor < 0 && exposed && pageShown && !frame.hasChangedRows())))
            keys.prepare(display);
        endIfOutOfMemory();
        return connectionLost || XEventsQueued(display, QueuedAlready) == 0;
    }

    int sleepMilliseconds() const { return sleepFor; }
    bool closesWhenLost() const { return true; }
    void woken() { rowsMayHaveChanged = true; }
    void finish() {}

    // Runs of changed rows a few rows apart go out as one put: the rows
    // between them are in the image as the window shows them already, and
    // one request costs less than several.
    void showChangedRows()
    {
        if (isGone()) return;
        changedRuns.clear();
        frame.takeChangedRows(
            [&](int firstRow, int rowCount, const Pixel*) {
                changedRuns.push_back({firstRow, rowCount});
                drawnTop = std::min(drawnTop, firstRow);
                drawnBottom = std::max(drawnBottom, firstRow + rowCount);
            },
            [&](const Pixel* pixels) {
                std::optional<RowRun> span;
                for (const RowRun& run : changedRuns) {
                    if (span && run.firstRow - (span->firstRow + span->rowCount) <= mergedGap) {
                        span->rowCount = run.firstRow + run.rowCount - span->firstRow;
                        continue;
                    }
                    if (span) putArea(pixels, 0, span->firstRow * scale, windowWidth(), span->rowCount * scale);
                    span = run;
                }
                if (span) putArea(pixels, 0, span->firstRow * scale, windowWidth(), span->rowCount * scale);
            });
    }

private:
    int windowWidth() const { return frame.width() * scale; }
    int windowHeight() const { return frame.height() * scale; }

    static void recordConnectionLoss(Display*, void* session)
    {
        auto* self = static_cast<X11Session*>(session);
        self->lostForWantOfMemory = errno == ENOMEM;
        self->connectionLost = true;
    }

    // A connection Xlib let go for want of memory is no close: the run ends
    // as on any other allocation that failed, with the program's one line
    // and status 1, through the terminate handler an escaping exception
    // reaches on this thread.
    void endIfOutOfMemory() const
    {
        if (connectionLost && lostForWantOfMemory) throw std::bad_alloc();
    }

    // The default visual when it is TrueColor, else the screen's TrueColor
    // visual of the first depth found of 24, 30, 16 and 15: a DirectColor
    // or PseudoColor default would need its colormap filled first.
    bool chooseVisual()
    {
        int screenNumber = DefaultScreen(display);
        visual = DefaultVisual(display, screenNumber);
        depth = DefaultDepth(display, screenNumber);
        if (visual->c_class == TrueColor) return true;
        for (int candidate : {24, 30, 16, 15}) {
            XVisualInfo info;
            if (!XMatchVisualInfo(display, screenNumber, candidate, TrueColor, &info)) continue;
            visual = info.visual;
            depth = info.depth;
            colormap = XCreateColormap(display, RootWindow(display, screenNumber), visual, AllocNone);
            return true;
        }
        return false;
    }

    // The frame's own rows when the visual holds its pixels as they are
    // (the server ignores the byte above depth 24), else an image of as many
    // window rows as fit in convertedBytes, at least one.
    bool createImage()
    {
        const auto frameRowBytes = static_cast<int>(static_cast<std::size_t>(frame.width()) * sizeof(Pixel));
        image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(frame.width()), static_cast<unsigned>(frame.height()), 32,
                             frameRowBytes);
        if (!image) return false;
        layout.emplace(visual, depth);
        const bool samePixels = image->bits_per_pixel == 32 && depth == 24 && visual->red_mask == 0xFF0000 &&
                                visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
                                image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
        straightPixels = samePixels;
        changedRuns.reserve(static_cast<std::size_t>(frame.height()) / 2 + 1);
        if (samePixels && scale == 1 && image->bytes_per_line == frameRowBytes) {
            sentStraight = true;
            return true;
        }
        image->data = nullptr;
        XDestroyImage(image);
        image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(windowWidth()), 1, 32, 0);
        if (!image) return false;
        const auto lineBytes = static_cast<std::size_t>(image->bytes_per_line);
        image->height = static_cast<int>(std::max<std::size_t>(1, convertedBytes / lineBytes));
        rowBytes.reset(static_cast<char*>(std::malloc(lineBytes * static_cast<std::size_t>(image->height))));
        if (!rowBytes) return false;
        image->data = rowBytes.get();
        return true;
    }

    // The title (as Latin-1, for old window managers), the fixed size and
    // place, the input and class hints and the machine: all that a window
    // manager reads when the window is mapped, under predefined atoms.
    void describeForTheMap(int x, int y)
    {
        const std::string& title = frame.title();
        const auto* titleBytes = reinterpret_cast<const unsigned char*>(title.data());
        const int titleLength = static_cast<int>(title.size());
        XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, titleBytes, titleLength);
        XChangeProperty(display, window, XA_WM_ICON_NAME, XA_STRING, 8, PropModeReplace, titleBytes, titleLength);

        XSizeHints size{};
        size.flags = PPosition | PSize | PMinSize | PMaxSize;
        size.x = x;
        size.y = y;
        size.width = size.min_width = size.max_width = windowWidth();
        size.height = size.min_height = size.max_height = windowHeight();
        XSetWMNormalHints(display, window, &size);
        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = True;
        hints.initial_state = NormalState;
        XSetWMHints(display, window, &hints);
        std::string className = "Gridview";
        std::string instanceName = title;
        XClassHint classHint{instanceName.data(), className.data()};
        XSetClassHint(display, window, &classHint);

        // _NET_WM_PID, set after the map, is read together with the machine it names.
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0)
            XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(host), static_cast<int>(std::strlen(host)));
    }

    // Window managers keep focus to themselves unless asked through
    // _NET_ACTIVE_WINDOW; without one the focus request is what counts.
    void bringToFront()
    {
        XRaiseWindow(display, window);
        if (netActiveWindow) {
            XEvent activate{};
            activate.xclient.type = ClientMessage;
            activate.xclient.window = window;
            activate.xclient.message_type = netActiveWindow;
            activate.xclient.format = 32;
            activate.xclient.data.l[0] = 1;  // from an application
            activate.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &activate);
        }
        takeFocus();
    }

    // Fails with BadMatch, ignored, while a window manager's frame is not yet
    // mapped, so the first expose, when the window is surely viewable, asks
    // again. Neither waits for the server.
    void takeFocus() { XSetInputFocus(display, window, RevertToParent, CurrentTime); }

    void handle(XEvent& event)
    {
        switch (event.type) {
        case MapNotify:
            if (event.xmap.window != window || mapped) break;
            mapped = true;
            bringToFront();
            break;
        case Expose:
            if (event.xexpose.window != window) break;
            if (!exposed) takeFocus();
            exposed = true;
            if (drawnBottom > 0)
                frame.readAllRows([&](const Pixel* pixels) {
                    putArea(pixels, event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
                });
            break;
        case DestroyNotify:
            // Another client took the window away: that is a close.
            if (event.xdestroywindow.window != window) break;
            window = 0;
            windowDestroyed = true;
            frame.requestClose();
            break;
        case keyPressEvent: keys.press(display, event.xkey); break;
        case ClientMessage:
            if (wmProtocols && event.xclient.message_type == wmProtocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow)
                frame.requestClose();
            break;
        default: keys.handleKeymapChange(event); break;
        }
    }

    // Puts the part of the area (in window pixels) that lies inside the
    // window and was ever drawn: the rest is black, as the window's
    // background already is, and a window made larger by its manager shows
    // that background beyond the page. Before the first expose the window
    // is not on screen and keeps nothing put to it. Runs inside the frame's
    // take and read calls, with its lock held: pixels is the whole frame.
    void putArea(const Pixel* pixels, int x, int y, int width, int height)
    {
        if (!window || !exposed || drawnBottom == 0) return;
        int left = std::max(x, 0);
        int top = std::max(y, drawnTop * scale);
        int right = std::min(x + width, windowWidth());
        int bottom = std::min(y + height, drawnBottom * scale);
        if (right <= left || bottom <= top) return;
        pageShown = true;
        if (sentStraight) {
            image->data = const_cast<char*>(reinterpret_cast<const char*>(pixels));
            XPutImage(display, window, gc, image, left, top, left, top, static_cast<unsigned>(right - left),
                      static_cast<unsigned>(bottom - top));
            image->data = nullptr;
            return;
        }
        for (int first = top; first < bottom; first += image->height) {
            const int rows = std::min(image->height, bottom - first);
            for (int row = 0; row < rows; ++row)
                convertRow(row, pixels + static_cast<std::ptrdiff_t>((first + row) / scale) * frame.width());
            XPutImage(display, window, gc, image, left, 0, left, first, static_cast<unsigned>(right - left),
                      static_cast<unsigned>(rows));
        }
    }

    // One window row into row `row` of the conversion image, from the frame
    // row it shows: each frame pixel is scale window pixels wide.
    void convertRow(int row, const Pixel* from)
    {
        char* target = image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line;
        if (straightPixels) {
            auto* to = reinterpret_cast<std::uint32_t*>(target);
            for (int x = 0; x < frame.width(); ++x) std::fill_n(to + x * scale, scale, from[x]);
            return;
        }
        for (int x = 0; x < frame.width(); ++x) {
            unsigned long value = layout->convert(from[x]);
            for (int column = x * scale; column < (x + 1) * scale; ++column) XPutPixel(image, column, row, value);
        }
    }

    Frame& frame;
    Display* display = nullptr;
    XErrorHandler previousErrorHandler = nullptr;
    XIOErrorHandler previousIoErrorHandler = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    std::optional<PixelLayout> layout;
    // The visual's pixels are the frame's; and the window shows them 1:1,
    // so the image is put straight from the frame's rows.
    bool straightPixels = false;
    bool sentStraight = false;
    int scale = 1;
    // The frame rows the program ever drew lie in drawnTop .. drawnBottom - 1.
    int drawnTop = std::numeric_limits<int>::max();
    int drawnBottom = 0;
    // Over the frame's rows (data set only for the put), or the rows being
    // converted, at most convertedBytes of them.
    XImage* image = nullptr;
    std::unique_ptr<char, FreeBytes> rowBytes;
    static constexpr std::size_t convertedBytes = std::size_t{64} << 10;
    Window window = 0;
    GC gc = nullptr;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    Atom netActiveWindow = 0;
    bool mapped = false;
    bool exposed = false;
    bool pageShown = false;
    bool windowDestroyed = false;
    bool connectionLost = false;
    bool lostForWantOfMemory = false;
    KeyLookup keys;
    std::vector<RowRun> changedRuns;
    // Rows the program draws are shown once it goes to wait, or at the
    // latest showWithin after the first of them changed.
    static constexpr auto showWithin = std::chrono::milliseconds(8);
    static constexpr int mergedGap = 16;
    // Until the first handleEvents, the program may have drawn already.
    bool rowsMayHaveChanged = true;
    std::optional<std::chrono::steady_clock::time_point> showBy;
    int sleepFor = -1;
};

class X11Backend final : public Backend {
public:
    explicit X11Backend(Frame& frame) : frame(frame) {}

    ~X11Backend() override
    {
        windowThread.stop([this] { wake(); });
    }

    bool start()
    {
        if (!loop.isOpen()) {
            frame.explainNoWindow("x11: no wake-up event for the window thread");
            return false;
        }
        bool threadRan = false;
        if (windowThread.start([this, &threadRan](WindowThread& thread) {
                threadRan = true;
                run(thread);
            }))
            return true;
        // Read after the thread was joined.
        if (!threadRan) frame.explainNoWindow("x11: no thread for the window");
        return false;
    }

    void wake() override { loop.wake(); }

    // The server destroys the window and frees all else when the
    // connection closes.
    bool windowGoesWithProcess() const override { return true; }

private:
    void run(WindowThread& thread)
    {
        X11Session session(frame);
        if (!session.connect() || !session.createWindow()) return;
        // The window is made and its map asked for: the program may load
        // and draw while the server maps it. A program that fails at once
        // still had its window.
        thread.windowOpened();
        session.describeAfterTheMap();
        loop.run(thread, frame, session);
    }

    Frame& frame;
    PollLoop loop;
    WindowThread windowThread;  // last: joined before the members above go
};

}  // namespace

}  // namespace graphics

// The module's entry, found by name when the program loads it.
extern "C" __attribute__((visibility("default"))) graphics::Backend* gridviewOpenX11Backend(graphics::Frame& frame)
{
    auto backend = std::make_unique<graphics::X11Backend>(frame);
    return backend->start() ? backend.release() : nullptr;
}
