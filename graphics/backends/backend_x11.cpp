// The native X11 window back end, tried first whenever an X display can be
// opened: a plain Xlib window is on screen within a few milliseconds and
// costs a couple of megabytes, where a toolkit's start costs tens of both.
//
// Every Xlib call runs on the window thread, so Xlib needs no locks of its
// own (no XInitThreads). The thread sleeps in poll() on the X connection and
// the wake event (backends/poll_loop.h), with a timer only while changed
// rows are held back, so it costs nothing while the program waits. One XImage holds what the window shows: changed
// rows are copied into it under the frame's lock and put to the window after
// the lock is let go, so a server that stops answering never holds up the
// program's thread. A page drawn once gains nothing from shared memory,
// whose set-up costs more round trips than the one put it would speed up.
//
// The program may go on as soon as the window is made and its map asked
// for: it loads and draws while the server maps the window, and what it
// draws goes out in one put once it waits.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

// Xlib names its key event type KeyPress, as the portable key struct is named.
constexpr int keyPressEvent = KeyPress;
#undef KeyPress

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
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
// process (libX11 1.7 and later); the close then goes the usual way.
int stayQuietOnConnectionLoss(Display*) { return 0; }

int lowestBit(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

// Where the 8-bit channels of a 0x00RRGGBB pixel go in the visual's pixels.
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

// The one buffer a calloc gives: zero bytes, black in the straight layout,
// and pages the kernel hands out only when they are first written.
struct FreeBytes {
    void operator()(char* bytes) const { std::free(bytes); }
};

// Everything X the window thread holds, torn down in its destructor in the
// order the server needs. Only the window thread creates, uses and destroys it.
class X11Session {
public:
    explicit X11Session(Frame& frame) : frame(frame) {}

    ~X11Session()
    {
        // Also after the connection broke: Xlib then reports it once more to
        // the exit handler, which returns, and frees its side of everything.
        if (!display) return;
        if (window) XDestroyWindow(display, window);
        if (gc) XFreeGC(display, gc);
        if (image) {
            image->data = nullptr;  // owned by imageBytes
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
        display = XOpenDisplay(nullptr);
        if (!display) {
            const char* name = std::getenv("DISPLAY");
            frame.explainNoWindow(name && *name ? std::string("x11: cannot open display ") + name
                                                : std::string("x11: DISPLAY is not set"));
            return false;
        }
        previousErrorHandler = XSetErrorHandler(ignoreProtocolError);
        previousIoErrorHandler = XSetIOErrorHandler(stayQuietOnConnectionLoss);
        XSetIOErrorExitHandler(display, recordConnectionLoss, this);
        if (!chooseVisual()) {
            frame.explainNoWindow(std::string("x11: display ") + DisplayString(display) + " has no TrueColor visual");
            return false;
        }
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
        int x = std::max(0, (DisplayWidth(display, screenNumber) - frame.width()) / 2);
        int y = std::max(0, (DisplayHeight(display, screenNumber) - frame.height()) / 2);

        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display, screenNumber);
        attributes.border_pixel = 0;
        attributes.colormap = colormap ? colormap : DefaultColormap(display, screenNumber);
        attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
        unsigned long valueMask = CWBackPixel | CWBorderPixel | CWEventMask | (colormap ? CWColormap : 0);
        window =
            XCreateWindow(display, root, x, y, static_cast<unsigned>(frame.width()),
                          static_cast<unsigned>(frame.height()), 0, depth, InputOutput, visual, valueMask, &attributes);
        gc = XCreateGC(display, window, 0, nullptr);
        if (!window || !gc) {
            frame.explainNoWindow(std::string("x11: no window on display ") + DisplayString(display));
            return false;
        }
        describeWindow(x, y);
        XMapWindow(display, window);
        XFlush(display);
        return true;
    }

    int connectionFd() const { return ConnectionNumber(display); }
    bool isConnectionLost() const { return connectionLost; }
    void loseConnection() { connectionLost = true; }
    bool isGone() const { return connectionLost || windowDestroyed; }

    // The poll loop's side (backends/poll_loop.h). Every event already sent
    // is handled, which also sends out what is queued; then changed rows go
    // out once the program waits, or showWithin after the first of them
    // changed, so a page drawn in pieces reaches the server as one put.
    void handleEvents(bool)
    {
        while (!connectionLost && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
        sleepFor = -1;
        if (!frame.hasChangedRows()) return;
        auto now = std::chrono::steady_clock::now();
        if (!showBy) showBy = now + showWithin;
        if (frame.programIsWaiting() || now >= *showBy) {
            showChangedRows();
            showBy.reset();
        } else {
            sleepFor = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*showBy - now).count());
        }
    }

    // Events Xlib has already read from the connection, while waiting for a
    // reply or flushing requests, are no longer seen by poll() on the socket.
    bool readyToSleep()
    {
        // Idle with the page up: the moment for the key lookup's set-up.
        if (sleepFor < 0 && exposed && !frame.hasChangedRows()) prepareKeyLookup();
        return connectionLost || XEventsQueued(display, QueuedAlready) == 0;
    }

    int sleepMilliseconds() const { return sleepFor; }
    bool closesWhenLost() const { return true; }
    void woken() {}
    void finish() {}

    // Xlib fetches the keymap and reads the locale tables on its first key
    // lookup, about a millisecond. Done once the page is up and nothing else
    // is waiting, the key that ends the wait is looked up at once.
    void prepareKeyLookup()
    {
        if (keyLookupReady || !exposed || isGone()) return;
        keyLookupReady = true;
        XKeyEvent probe{};
        probe.type = keyPressEvent;
        probe.display = display;
        probe.window = window;
        probe.keycode = XKeysymToKeycode(display, XK_space);
        char text[16];
        KeySym keysym = NoSymbol;
        XLookupString(&probe, text, sizeof text, &keysym, nullptr);
    }

    void showChangedRows()
    {
        if (isGone()) return;
        copyChangedRows();
        for (const RowRun& run : changedRuns) putArea(0, run.firstRow, frame.width(), run.rowCount);
    }

    bool isExposed() const { return exposed; }

private:
    // Into the image, and into changedRuns.
    void copyChangedRows()
    {
        changedRuns.clear();
        frame.takeChangedRows([&](int firstRow, int rowCount, const Pixel* pixels) {
            writeRowsLocked(firstRow, rowCount, pixels);
            changedRuns.push_back({firstRow, rowCount});
            drawnTop = std::min(drawnTop, firstRow);
            drawnBottom = std::max(drawnBottom, firstRow + rowCount);
        });
    }

    static void recordConnectionLoss(Display*, void* session)
    {
        static_cast<X11Session*>(session)->connectionLost = true;
    }

    bool chooseVisual()
    {
        int screenNumber = DefaultScreen(display);
        visual = DefaultVisual(display, screenNumber);
        depth = DefaultDepth(display, screenNumber);
        if (visual->c_class == TrueColor) return true;
        XVisualInfo info;
        if (!XMatchVisualInfo(display, screenNumber, 24, TrueColor, &info)) return false;
        visual = info.visual;
        depth = info.depth;
        colormap = XCreateColormap(display, RootWindow(display, screenNumber), visual, AllocNone);
        return true;
    }

    bool createImage()
    {
        image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(frame.width()), static_cast<unsigned>(frame.height()), 32, 0);
        if (!image) return false;
        imageBytes.reset(static_cast<char*>(
            std::calloc(static_cast<std::size_t>(image->bytes_per_line), static_cast<std::size_t>(image->height))));
        if (!imageBytes) return false;
        image->data = imageBytes.get();
        layout.emplace(visual, depth);
        straightCopy = image->bits_per_pixel == 32 && depth == 24 && visual->red_mask == 0xFF0000 &&
                       visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
                       image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
        changedRuns.reserve(static_cast<std::size_t>(frame.height()) / 2 + 1);
        // Zero bytes are black in the straight layout; any other is made
        // black here.
        if (!straightCopy)
            frame.takeAllRows(
                [&](int firstRow, int rowCount, const Pixel* pixels) { writeRowsLocked(firstRow, rowCount, pixels); });
        return true;
    }

    // One round trip for every atom; the rest goes out with the map request.
    void describeWindow(int x, int y)
    {
        const char* atomNames[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME",      "_NET_WM_ICON_NAME",
                                   "UTF8_STRING",  "_NET_WM_PID",      "_NET_ACTIVE_WINDOW"};
        Atom atoms[std::size(atomNames)];
        XInternAtoms(display, const_cast<char**>(atomNames), static_cast<int>(std::size(atomNames)), False, atoms);
        wmProtocols = atoms[0];
        wmDeleteWindow = atoms[1];
        netActiveWindow = atoms[6];

        const std::string& title = frame.title();
        const auto* titleBytes = reinterpret_cast<const unsigned char*>(title.data());
        const int titleLength = static_cast<int>(title.size());
        // The title as Latin-1 for old window managers, and as UTF-8.
        XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, titleBytes, titleLength);
        XChangeProperty(display, window, XA_WM_ICON_NAME, XA_STRING, 8, PropModeReplace, titleBytes, titleLength);
        XChangeProperty(display, window, atoms[2], atoms[4], 8, PropModeReplace, titleBytes, titleLength);
        XChangeProperty(display, window, atoms[3], atoms[4], 8, PropModeReplace, titleBytes, titleLength);

        XSizeHints size{};
        size.flags = PPosition | PSize | PMinSize | PMaxSize;
        size.x = x;
        size.y = y;
        size.width = size.min_width = size.max_width = frame.width();
        size.height = size.min_height = size.max_height = frame.height();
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

        // _NET_WM_PID is read together with the machine it names.
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0)
            XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(host), static_cast<int>(std::strlen(host)));
        long pid = static_cast<long>(getpid());
        XChangeProperty(display, window, atoms[5], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XChangeProperty(display, window, wmProtocols, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&wmDeleteWindow), 1);
    }

    // Window managers keep focus to themselves unless asked through
    // _NET_ACTIVE_WINDOW; without one the focus request is what counts.
    void bringToFront()
    {
        XRaiseWindow(display, window);
        XEvent activate{};
        activate.xclient.type = ClientMessage;
        activate.xclient.window = window;
        activate.xclient.message_type = netActiveWindow;
        activate.xclient.format = 32;
        activate.xclient.data.l[0] = 1;  // from an application
        activate.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &activate);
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
            putArea(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
            break;
        case DestroyNotify:
            // Another client took the window away: that is a close.
            if (event.xdestroywindow.window != window) break;
            window = 0;
            windowDestroyed = true;
            frame.requestClose();
            break;
        case keyPressEvent: {
            char text[16];
            KeySym keysym = NoSymbol;
            int length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
            const unsigned state = event.xkey.state;
            // Ctrl and Alt are Control and Mod1 alone: AltGr, usually Mod5, is not Alt.
            if (keyEndsWait(translateKeysym(static_cast<std::uint32_t>(keysym), (state & ControlMask) != 0,
                                            (state & Mod1Mask) != 0, length > 0)))
                frame.latchKey();
            break;
        }
        case MappingNotify:
            if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
                XRefreshKeyboardMapping(&event.xmapping);
            break;
        case ClientMessage:
            if (event.xclient.message_type == wmProtocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow)
                frame.requestClose();
            break;
        default: break;
        }
    }

    // Runs inside the frame's take calls, with its lock held.
    void writeRowsLocked(int firstRow, int rowCount, const Pixel* pixels)
    {
        if (straightCopy) {
            for (int row = 0; row < rowCount; ++row)
                std::memcpy(image->data + static_cast<std::ptrdiff_t>(firstRow + row) * image->bytes_per_line,
                            pixels + static_cast<std::ptrdiff_t>(row) * frame.width(),
                            static_cast<std::size_t>(frame.width()) * sizeof(Pixel));
            return;
        }
        for (int row = 0; row < rowCount; ++row)
            for (int x = 0; x < frame.width(); ++x)
                XPutPixel(image, x, firstRow + row, layout->convert(pixels[row * frame.width() + x]));
    }

    // Puts the part of the area that lies inside the frame and was ever
    // drawn: the rest is black, as the window's background already is, and a
    // window made larger by its manager shows that background beyond the
    // frame. Before the first expose the window is not on screen and keeps
    // nothing put to it.
    void putArea(int x, int y, int width, int height)
    {
        if (!window || !exposed) return;
        int left = std::max(x, 0);
        int top = std::max(y, drawnTop);
        int right = std::min(x + width, frame.width());
        int bottom = std::min(y + height, drawnBottom);
        if (right <= left || bottom <= top) return;
        XPutImage(display, window, gc, image, left, top, left, top, static_cast<unsigned>(right - left),
                  static_cast<unsigned>(bottom - top));
    }

    Frame& frame;
    Display* display = nullptr;
    XErrorHandler previousErrorHandler = nullptr;
    XIOErrorHandler previousIoErrorHandler = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    std::optional<PixelLayout> layout;
    bool straightCopy = false;
    // The rows the program ever drew lie in drawnTop .. drawnBottom - 1.
    int drawnTop = std::numeric_limits<int>::max();
    int drawnBottom = 0;
    XImage* image = nullptr;
    std::unique_ptr<char, FreeBytes> imageBytes;
    Window window = 0;
    GC gc = nullptr;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    Atom netActiveWindow = 0;
    bool mapped = false;
    bool exposed = false;
    bool keyLookupReady = false;
    bool windowDestroyed = false;
    bool connectionLost = false;
    std::vector<RowRun> changedRuns;
    // Rows the program draws are shown once it goes to wait, or at the
    // latest showWithin after the first of them changed.
    static constexpr auto showWithin = std::chrono::milliseconds(8);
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
        if (!loop.isOpen()) return false;
        return windowThread.start([this](WindowThread& thread) { run(thread); });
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
        loop.run(thread, frame, session);
    }

    Frame& frame;
    PollLoop loop;
    WindowThread windowThread;  // last: joined before the members above go
};

}  // namespace

std::unique_ptr<Backend> openX11Backend(Frame& frame)
{
    auto backend = std::make_unique<X11Backend>(frame);
    if (!backend->start()) return nullptr;
    return backend;
}

}  // namespace graphics
