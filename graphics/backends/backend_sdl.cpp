// The SDL2 window back end, on Linux, for sessions the native back ends
// cannot serve (KMS/DRM, X visuals they decline). Every SDL call runs
// on the window thread: it initialises SDL, creates the window, waits for
// events, copies changed rows to the window surface and tears it all down.
//
// On X11 the thread sleeps in poll() on SDL's X connection and the wake
// event (backends/poll_loop.h), as the native back end does, instead of in
// SDL_WaitEvent: SDL wakes that
// wait through a second X connection of its own, which it cannot be told to
// survive the server's end. With only the one connection in use, a lost
// server, an xkill or a window destroyed by another client count as a close.
#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// On X11 the window-system header names its key event type KeyPress, as the
// portable key struct is named.
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/XKBlib.h>
#include <X11/Xproto.h>
constexpr int x11KeyPressEvent = KeyPress;
constexpr int x11DestroyNotifyEvent = DestroyNotify;
#undef KeyPress
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#if defined(GRIDVIEW_SDL_PROBES_WAYLAND)
#include <wayland-client.h>
#endif

#include "backends/poll_loop.h"
#include "backends/sdl_keys.h"
#include "backends/wayland_plugins.h"
#include "core/backend.h"
#include "core/window_thread.h"
#include "keys/keysym_keys.h"

namespace graphics {

namespace {

// Left to itself SDL falls back to its offscreen or dummy driver when no
// display works, and those show nothing; they count only when asked for by
// name. Wayland is left out when no compositor socket could exist, which
// spares the user libwayland's complaint on standard error.
std::vector<std::string> driversWorthTrying()
{
    bool waylandPossible = std::getenv("WAYLAND_DISPLAY") || std::getenv("XDG_RUNTIME_DIR");
    std::vector<std::string> drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
        if (name == "wayland" && !waylandPossible) continue;
        drivers.push_back(name);
    }
    return drivers;
}

// The drivers the user named in SDL_VIDEODRIVER, in order; none when it is
// unset, or set but empty, which SDL would take as leave to use its
// offscreen driver.
std::vector<std::string> driversNamed()
{
    std::vector<std::string> drivers;
    const char* named = std::getenv("SDL_VIDEODRIVER");
    for (std::string_view rest = named ? named : ""; !rest.empty();) {
        std::size_t comma = std::min(rest.find(','), rest.size());
        if (comma > 0) drivers.emplace_back(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return drivers;
}

#if defined(GRIDVIEW_SDL_PROBES_WAYLAND)
// SDL 2.26 takes any Wayland compositor that answers, and then crashes: in
// its start-up where the compositor has no seat (weston headless), making
// its window where it offers no xdg-shell (weston's fullscreen shell, kiosk
// compositors). The compositor is asked first; a reason when it cannot
// serve, empty when it can or when SDL will find out by itself that it
// cannot connect. A socket handed over in WAYLAND_SOCKET serves one
// connection only, so that one is left to SDL.
std::string whyWaylandCannotServe(const Frame& frame)
{
    // SDL sizes its shared-memory buffers without checking that the file
    // size limit allowed it, and crashes on the buffer it could not size
    // (seen under a 1 MB limit). A window at an output scale of up to 4
    // needs up to 16 times the frame's four bytes a pixel.
    const rlim_t largestBuffer = static_cast<rlim_t>(frame.width()) * static_cast<rlim_t>(frame.height()) * 4 * 16;
    if (rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < largestBuffer)
        return "the file size limit of " + std::to_string(limit.rlim_cur >> 10) +
               " KB is too small for SDL's Wayland buffers";
    if (std::getenv("WAYLAND_SOCKET")) return {};
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return {};
    struct Offered {
        bool compositor = false;
        bool seat = false;
        bool xdgShell = false;
    } offered;
    static const wl_registry_listener listener{
        .global =
            [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
                auto& found = *static_cast<Offered*>(data);
                found.compositor = found.compositor || std::strcmp(interface, "wl_compositor") == 0;
                found.seat = found.seat || std::strcmp(interface, "wl_seat") == 0;
                found.xdgShell = found.xdgShell || std::strcmp(interface, "xdg_wm_base") == 0;
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    std::string why;
    if (!registry || wl_registry_add_listener(registry, &listener, &offered) != 0 || wl_display_roundtrip(display) < 0)
        why = "the Wayland compositor did not answer";
    else if (!offered.compositor || !offered.xdgShell) why = "the Wayland compositor offers no xdg-shell window";
    else if (!offered.seat) why = "the Wayland compositor has no seat";
    if (registry) wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return why;
}
#endif

// What SDL is to try: the drivers the user named, or else those worth
// trying, less any SDL would crash on. Each left out for a reason says so.
std::string driversToTry(Frame& frame)
{
    std::vector<std::string> drivers = driversNamed();
    if (drivers.empty()) drivers = driversWorthTrying();
    std::string list;
    for (const std::string& name : drivers) {
#if defined(GRIDVIEW_SDL_PROBES_WAYLAND)
        if (SDL_strcasecmp(name.c_str(), "wayland") == 0) {
            if (std::string why = whyWaylandCannotServe(frame); !why.empty()) {
                frame.explainNoWindow("sdl: " + why);
                continue;
            }
        }
#endif
        list += (list.empty() ? "" : ",") + name;
    }
    return list;
}

// Without a session bus address libdbus, which SDL starts for the screen
// saver and input methods, autolaunches a bus: it runs dbus-launch, found
// on PATH. The user's bus is given where one runs; otherwise an address
// that cannot be reached, so the connection fails at once and runs nothing.
void keepDbusFromLaunchingAnything()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    std::string address = "unix:path=/dev/null";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        std::string bus = std::string(runtime) + "/bus";
        struct stat status {};
        if (stat(bus.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == getuid())
            address = "unix:path=" + bus;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 0);
}

// How the window surface reaches the screen, per driver. SDL's Wayland and
// KMS/DRM drivers have no surface of their own: only the texture path
// (through a renderer) works there. On X11 SDL's own surface upload puts its
// pixels in an MIT-SHM segment every user may attach (mode 0777) and knows
// no depth-30 visual; the texture path has neither fault, for a few
// milliseconds more at the first frame (make bench). Elsewhere the driver's
// surface is the cheaper one.
const char* framebufferAccelerationFor(const char* driver)
{
    for (const char* textured : {"x11", "wayland", "kmsdrm"})
        if (std::strcmp(driver, textured) == 0) return "1";
    return "0";
}

#if defined(SDL_VIDEO_DRIVER_X11)
XErrorHandler earlierX11ErrorHandler = nullptr;
unsigned long sdlWindowXid = 0;

// A window destroyed by another client leaves SDL's later requests on it
// failing; such errors, and those about a drawable that went with it, only
// say what the close already handles. Others go to the handler SDL found,
// which SDL puts back before it closes its connections.
int ignoreGoneWindow(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    if (sdlWindowXid != 0 && error->resourceid == sdlWindowXid) return 0;
    return earlierX11ErrorHandler ? earlierX11ErrorHandler(display, error) : 0;
}

// Xlib's default handler prints a line and then ends the process from the
// window thread; the per-connection exit handler below reports the loss
// instead.
int stayQuietOnConnectionLoss(Display*) { return 0; }
#endif

// SDL's own wait cannot watch the frame's event of close requests from
// outside (a close signal), so while the window waits there a thread of its
// own does, and asks for the close as the window's close button would.
class CloseRequestRelay {
public:
    explicit CloseRequestRelay(Frame& frame) : frame(frame)
    {
        if (frame.closeRequestEvent() < 0 || !stop.isOpen()) return;
        try {
            thread = std::thread([this] { relay(); });
        } catch (const std::system_error&) {
            // Without it a close signal still ends the program, by its deadline.
        }
    }

    ~CloseRequestRelay()
    {
        if (!thread.joinable()) return;
        stop.wake();
        thread.join();
    }

    CloseRequestRelay(const CloseRequestRelay&) = delete;
    CloseRequestRelay& operator=(const CloseRequestRelay&) = delete;

private:
    void relay()
    {
        const int requests = static_cast<int>(frame.closeRequestEvent());
        pollfd watched[2] = {{requests, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        for (;;) {
            if (poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (watched[1].revents != 0) return;
            std::uint64_t count = 0;
            if ((watched[0].revents & POLLIN) && read(requests, &count, sizeof count) == sizeof count)
                frame.requestClose();
            else if (watched[0].revents != 0) return;
        }
    }

    Frame& frame;
    WakeEvent stop;
    std::thread thread;
};

class SdlBackend final : public Backend {
public:
    explicit SdlBackend(Frame& frame) : frame(frame) {}

    ~SdlBackend() override
    {
        windowThread.stop([this] {
            if (polling) {
                writeWakeUp();
                return;
            }
            pushWakeEvent(stopCode);
            {
                std::lock_guard guard(stopLock);
                stopPushReturned = true;
            }
            stopPushed.notify_all();
        });
    }

    bool start()
    {
        if (!loop.isOpen()) return false;
        return windowThread.start([this](WindowThread& thread) { run(thread); });
    }

    void wake() override
    {
        if (polling) writeWakeUp();
        else pushWakeEvent(rowsCode);
    }

private:
    static constexpr Sint32 rowsCode = 0;
    static constexpr Sint32 stopCode = 1;

    void pushWakeEvent(Sint32 code)
    {
        SDL_Event event{};
        event.type = wakeEventType;
        event.user.code = code;
        SDL_PushEvent(&event);
    }

    void writeWakeUp() { loop.wake(); }

    bool openWindow()
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        if (!libdecorHasPlugin()) SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
        keepDbusFromLaunchingAnything();
        std::string drivers = driversToTry(frame);
        if (drivers.empty()) {
            frame.explainNoWindow("sdl: no video driver that shows a window");
            return false;
        }
        // Over the environment variable: it may be set but empty.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
#if defined(SDL_VIDEO_DRIVER_X11)
        XErrorHandler earlier = XSetErrorHandler(ignoreGoneWindow);
        if (earlier != ignoreGoneWindow) earlierX11ErrorHandler = earlier;
        XSetIOErrorHandler(stayQuietOnConnectionLoss);
#endif
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            frame.explainNoWindow(std::string("sdl: ") + SDL_GetError());
            return false;
        }
        wakeEventType = SDL_RegisterEvents(1);
        if (wakeEventType == static_cast<Uint32>(-1)) return false;
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* acceleration = framebufferAccelerationFor(driver);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, acceleration);
        onX11 = std::strcmp(driver, "x11") == 0;
        if (onX11) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        // Centred on the display, but never off its top-left corner: on a
        // screen smaller than the window the page's start stays in sight.
        int centred = static_cast<int>(SDL_WINDOWPOS_CENTERED);
        // The texture path's renderer needs an OpenGL window; SDL would
        // otherwise destroy the first window and make another in its place.
        Uint32 flags = SDL_WINDOW_HIDDEN | (std::strcmp(acceleration, "1") == 0 ? SDL_WINDOW_OPENGL : 0);
        const char* title = frame.title().c_str();
        window = SDL_CreateWindow(title, centred, centred, frame.width(), frame.height(), flags);
        if (!window && (flags & SDL_WINDOW_OPENGL))
            window = SDL_CreateWindow(title, centred, centred, frame.width(), frame.height(), SDL_WINDOW_HIDDEN);
        if (!window) {
            frame.explainNoWindow(std::string("sdl: no window: ") + SDL_GetError());
            return false;
        }
        if (SDL_Rect bounds; SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) == 0 &&
                             (bounds.w < frame.width() || bounds.h < frame.height()))
            SDL_SetWindowPosition(window, bounds.x + std::max(0, (bounds.w - frame.width()) / 2),
                                  bounds.y + std::max(0, (bounds.h - frame.height()) / 2));
        SDL_ShowWindow(window);
        if (!SDL_GetWindowSurface(window)) {
            frame.explainNoWindow("sdl: " + whyNoSurface());
            return false;
        }
        watchX11Connection();
        SDL_RaiseWindow(window);
        SDL_SetWindowInputFocus(window);
        showAllRows();
        return true;
    }

    // The one line said when SDL made a window but cannot draw into it,
    // as on an 8-bit PseudoColor X display.
    std::string whyNoSurface()
    {
        std::string why = SDL_GetError();
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (onX11 && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
            Display* display = info.info.x11.display;
            Visual* visual = DefaultVisual(display, DefaultScreen(display));
            const char* kind = visual->c_class == PseudoColor   ? "PseudoColor"
                               : visual->c_class == StaticColor ? "StaticColor"
                               : visual->c_class == GrayScale   ? "GrayScale"
                               : visual->c_class == StaticGray  ? "StaticGray"
                               : visual->c_class == DirectColor ? "DirectColor"
                                                                : "TrueColor";
            why = "the X display's visual (depth " + std::to_string(DefaultDepth(display, DefaultScreen(display))) +
                  ", " + kind + ") cannot show the page";
        }
#endif
        return why;
    }

    // On X11: the connection's loss is reported to this back end instead of
    // ending the process, and the thread sleeps in poll() on it.
    void watchX11Connection()
    {
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!onX11 || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
        Display* display = info.info.x11.display;
        sdlWindowXid = info.info.x11.window;
        XSetIOErrorExitHandler(display, recordConnectionLoss, this);
        x11Fd = ConnectionNumber(display);
        x11Display = display;
        polling = true;
#endif
    }

    // The lost connection is closed here, on the thread that used it: Xlib
    // keeps it locked for this thread after the loss, and GLX's clean-up at
    // exit would wait for that lock for good. Closing it also runs GLX's
    // hook that forgets it. SDL is not called again. Mesa's hook asks the
    // dead connection for MIT-SHM and Xlib says on standard error that it
    // is missing; the program's thread is waiting then and writes nothing,
    // so that line is sent to /dev/null.
    void releaseLostConnection()
    {
#if defined(SDL_VIDEO_DRIVER_X11)
        if (!x11Display) return;
        int saved = dup(STDERR_FILENO);
        int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && quiet >= 0) dup2(quiet, STDERR_FILENO);
        XCloseDisplay(x11Display);
        x11Display = nullptr;
        if (saved >= 0 && quiet >= 0) dup2(saved, STDERR_FILENO);
        if (saved >= 0) close(saved);
        if (quiet >= 0) close(quiet);
#endif
    }

#if defined(SDL_VIDEO_DRIVER_X11)
    static void recordConnectionLoss(Display*, void* backend) { static_cast<SdlBackend*>(backend)->windowLost = true; }
#endif

    void closeWindow()
    {
        // After the X connection broke, SDL's teardown would flush its other
        // connection to the same dead server, and Xlib would end the
        // process there; the process ends soon anyway, so SDL is left as it is.
        if (windowLost && !windowGoneOnly) return;
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        // On X11 SDL is left initialised: SDL_Quit would only close its
        // second connection and unload the GL driver while its allocations
        // are still counted, just before the process ends anyway.
        if (!polling) SDL_Quit();
    }

    // Copies rows of the frame to the surface, clipped to both: a window
    // manager may have made the window larger or smaller than asked.
    void copyRows(SDL_Surface* surface, int firstRow, int rowCount, const Pixel* pixels)
    {
        int width = std::min(frame.width(), surface->w);
        int endRow = std::min(firstRow + rowCount, surface->h);
        if (width <= 0 || endRow <= firstRow) return;
        auto* to = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(firstRow) * surface->pitch;
        SDL_ConvertPixels(width, endRow - firstRow, SDL_PIXELFORMAT_RGB888, pixels, frame.width() * 4,
                          surface->format->format, to, surface->pitch);
        changedRects.push_back({0, firstRow, width, endRow - firstRow});
    }

    // The surface may be replaced after an expose or a size change, so it is
    // fetched each time. What lies outside the frame is black.
    void showAllRows()
    {
        if (windowLost) return;
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        frame.takeAllRows(
            [&](int firstRow, int rowCount, const Pixel* pixels) { copyRows(surface, firstRow, rowCount, pixels); });
        changedRects.clear();
        SDL_UpdateWindowSurface(window);
    }

    void showChangedRows()
    {
        if (windowLost) return;
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return;
        changedRects.clear();
        frame.takeChangedRows(
            [&](int firstRow, int rowCount, const Pixel* pixels) { copyRows(surface, firstRow, rowCount, pixels); });
        if (!changedRects.empty())
            SDL_UpdateWindowSurfaceRects(window, changedRects.data(), static_cast<int>(changedRects.size()));
    }

    void handle(const SDL_Event& event, bool& stopping)
    {
        if (event.type == wakeEventType) {
            if (event.user.code == stopCode) stopping = true;
            else showChangedRows();
            return;
        }
        switch (event.type) {
        case SDL_QUIT: frame.requestClose(); break;
        case SDL_SYSWMEVENT: handleX11Event(*event.syswm.msg); break;
        case SDL_KEYDOWN: {
            KeyPress press = x11Press.value_or(translateSdlKey(event.key.keysym));
            x11Press.reset();
            if (keyEndsWait(press)) frame.latchKey();
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) frame.requestClose();
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                showAllRows();
            break;
        default: break;
        }
    }

    // On X11 the key's own event comes first as a window-system event: its
    // keysym is what the native X11 back end would see, and its state tells
    // Alt (Mod1) from AltGr (ISO_Level3_Shift), which SDL merges into one
    // right-Alt modifier. SDL does not report its window's destruction by
    // another client, which counts as a close.
    void handleX11Event(const SDL_SysWMmsg& message)
    {
#if defined(SDL_VIDEO_DRIVER_X11)
        if (message.subsystem != SDL_SYSWM_X11) return;
        const XEvent& event = message.msg.x11.event;
        if (event.type == x11KeyPressEvent) {
            KeySym sym = NoSymbol;
            unsigned consumed = 0;
            const unsigned state = event.xkey.state;
            XkbLookupKeySym(event.xkey.display, static_cast<KeyCode>(event.xkey.keycode), state, &consumed, &sym);
            x11Press =
                translateKeysym(static_cast<std::uint32_t>(sym), (state & ControlMask) != 0, (state & Mod1Mask) != 0);
        }
        if (event.type == x11DestroyNotifyEvent && event.xdestroywindow.window == sdlWindowXid) {
            windowLost = true;
            windowGoneOnly = true;
            frame.requestClose();
        }
#else
        (void)message;
#endif
    }

    void run(WindowThread& thread)
    {
        if (!openWindow()) {
            closeWindow();
            return;
        }
        thread.windowOpened();
        if (polling) runPolling(thread);
        else runWaiting();
        closeWindow();
    }

    // X11: poll() on SDL's connection and the wake event; SDL reads and
    // handles what the connection brings when its events are polled.
    void runPolling(WindowThread& thread)
    {
        struct Connection {
            SdlBackend& backend;
            bool released = false;

            int connectionFd() const { return backend.x11Fd; }
            void handleEvents(bool)
            {
                SDL_Event event;
                bool stopping = false;
                while (!backend.windowLost && SDL_PollEvent(&event)) backend.handle(event, stopping);
                if (backend.windowLost && !backend.windowGoneOnly && !released) backend.releaseLostConnection();
                released = released || backend.windowLost;
            }
            bool readyToSleep() { return true; }
            int sleepMilliseconds() const { return -1; }
            bool isConnectionLost() const { return backend.windowLost; }
            void loseConnection() { backend.windowLost = true; }
            bool closesWhenLost() const { return true; }
            void woken() { backend.showChangedRows(); }
            void finish() {}
        } connection{*this};
        loop.run(thread, frame, connection);
    }

    // Other drivers: SDL's own wait, woken by pushed events.
    void runWaiting()
    {
        const CloseRequestRelay closeRequests(frame);
        bool stopping = false;
        SDL_Event event;
        while (!stopping && SDL_WaitEvent(&event)) handle(event, stopping);
        // Should SDL's wait ever fail, nothing would end the program's wait.
        if (!stopping) frame.requestClose();
        // SDL_PushEvent queues the event first and only then takes the video
        // device's lock to wake this thread. Awake already, this thread can
        // take the stop in between; SDL_Quit would then free that lock under
        // the program thread, which hangs on it for good. Only the program
        // thread pushes, and the stop is its last push.
        std::unique_lock guard(stopLock);
        stopPushed.wait(guard, [&] { return stopPushReturned; });
    }

    Frame& frame;
    std::mutex stopLock;
    std::condition_variable stopPushed;
    bool stopPushReturned = false;
    Uint32 wakeEventType = 0;
    SDL_Window* window = nullptr;
    bool onX11 = false;
    // Set on the window thread before it reports the window open, read by
    // the program thread only after.
    bool polling = false;
    int x11Fd = -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* x11Display = nullptr;
#endif
    PollLoop loop;
    bool windowLost = false;      // the connection, or only the window
    bool windowGoneOnly = false;  // destroyed by another client; the connection lives
    std::vector<SDL_Rect> changedRects;
    std::optional<KeyPress> x11Press;  // the press X reported just before SDL's
    WindowThread windowThread;         // last: joined before the members above go
};

}  // namespace

}  // namespace graphics

namespace graphics {
namespace {

// SDL draws through OpenGL, and Mesa's drivers reserve gigabytes of address
// space (2.6 GB for the page under X here). Under a tight address-space
// limit they fail, or abort the process from inside libEGL's start-up
// ("Could not allocate dispatch index array", seen at 48 MB), so SDL is not
// tried under a limit that small.
constexpr rlim_t leastAddressSpaceForSdl = rlim_t{256} << 20;

bool addressSpaceAllowsSdl(Frame& frame)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= leastAddressSpaceForSdl)
        return true;
    frame.explainNoWindow("sdl: the address-space limit of " + std::to_string(limit.rlim_cur >> 20) +
                          " MB is too small for SDL's OpenGL drivers");
    return false;
}

}  // namespace
}  // namespace graphics

// The module's entry, found by name when the program loads it.
extern "C" __attribute__((visibility("default"))) graphics::Backend* gridviewOpenSdlBackend(graphics::Frame& frame)
{
    if (!graphics::addressSpaceAllowsSdl(frame)) return nullptr;
    auto backend = std::make_unique<graphics::SdlBackend>(frame);
    return backend->start() ? backend.release() : nullptr;
}
