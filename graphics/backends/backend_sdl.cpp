// The SDL2 window back end, for sessions without X (Wayland, KMS/DRM) and
// other platforms. Every SDL call runs on the window thread: it initialises
// SDL, creates the window, waits for events, copies changed rows to the
// window surface and tears it all down again.
#include <SDL.h>
#include <SDL_syswm.h>

// On X11 the window-system header names its key event type KeyPress, as the
// portable key struct is named.
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xproto.h>
constexpr int x11KeyPressEvent = KeyPress;
#undef KeyPress
#endif

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "keys.h"
#include "sdl_keys.h"
#include "window_thread.h"

namespace graphics {

namespace {

// Left to itself SDL falls back to its offscreen or dummy driver when no
// display works, and those show nothing; they count only when asked for by
// name. Wayland is left out when no compositor socket could exist, which
// spares the user libwayland's complaint on standard error.
std::string driversWorthTrying()
{
    bool waylandPossible = std::getenv("WAYLAND_DISPLAY") || std::getenv("XDG_RUNTIME_DIR");
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
        if (name == "wayland" && !waylandPossible) continue;
        drivers += (drivers.empty() ? "" : ",") + name;
    }
    return drivers;
}

#if defined(SDL_VIDEO_DRIVER_X11)
XErrorHandler earlierX11ErrorHandler = nullptr;

// SDL wakes its event wait by sending an event to its window over a second
// connection. A wake-up still on its way when the window is destroyed comes
// back as BadWindow, and Xlib's default handler would end the program with
// status 1 just as it closes normally. SDL puts back the handler it found
// before it closes its connections, so this one goes in before SDL starts.
int ignoreLateWakeUps(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return earlierX11ErrorHandler ? earlierX11ErrorHandler(display, error) : 0;
}
#endif

class SdlBackend final : public Backend {
public:
    explicit SdlBackend(Frame& frame) : frame(frame) {}

    ~SdlBackend() override
    {
        windowThread.stop([this] {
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
        return windowThread.start([this](WindowThread& thread) { run(thread); });
    }

    void wake() override { pushWakeEvent(rowsCode); }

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

    bool openWindow()
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // The texture path costs far more per update and in memory than
        // plain surface uploads, for a window that shows one still page.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // A driver the user named in SDL_VIDEODRIVER wins over this hint.
        std::string drivers = driversWorthTrying();
        if (drivers.empty()) return false;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
#if defined(SDL_VIDEO_DRIVER_X11)
        XErrorHandler earlier = XSetErrorHandler(ignoreLateWakeUps);
        if (earlier != ignoreLateWakeUps) earlierX11ErrorHandler = earlier;
#endif
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
        wakeEventType = SDL_RegisterEvents(1);
        if (wakeEventType == static_cast<Uint32>(-1)) return false;
        const std::string& title = frame.title();
#if defined(SDL_VIDEO_DRIVER_X11)
        if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, frame.width(),
                                  frame.height(), SDL_WINDOW_SHOWN);
        if (!window) return false;
        SDL_RaiseWindow(window);
        SDL_SetWindowInputFocus(window);
        showAllRows();
        return true;
    }

    void closeWindow()
    {
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        SDL_Quit();
    }

    // The surface may be replaced after an expose or a size change, so it is
    // fetched each time.
    void showAllRows()
    {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return;
        frame.takeAllRows([&](int, int rowCount, const Pixel* pixels) {
            SDL_ConvertPixels(frame.width(), rowCount, SDL_PIXELFORMAT_RGB888, pixels, frame.width() * 4,
                              surface->format->format, surface->pixels, surface->pitch);
        });
        SDL_UpdateWindowSurface(window);
    }

    void showChangedRows()
    {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return;
        changedRects.clear();
        frame.takeChangedRows([&](int firstRow, int rowCount, const Pixel* pixels) {
            auto* to = static_cast<std::uint8_t*>(surface->pixels) + firstRow * surface->pitch;
            SDL_ConvertPixels(frame.width(), rowCount, SDL_PIXELFORMAT_RGB888, pixels, frame.width() * 4,
                              surface->format->format, to, surface->pitch);
            changedRects.push_back({0, firstRow, frame.width(), rowCount});
        });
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
        case SDL_SYSWMEVENT: rememberX11KeyState(*event.syswm.msg); break;
        case SDL_KEYDOWN: {
            KeyPress press = translateSdlKey(event.key.keysym);
            if (x11KeyState) {
                press.ctrlHeld = (*x11KeyState & ControlMask) != 0;
                press.altHeld = (*x11KeyState & Mod1Mask) != 0;
                x11KeyState.reset();
            }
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

    // On X11 the key's own event comes first as a window-system event, and
    // its state tells Alt (Mod1) from AltGr (ISO_Level3_Shift), which SDL
    // merges into one right-Alt modifier.
    void rememberX11KeyState(const SDL_SysWMmsg& message)
    {
#if defined(SDL_VIDEO_DRIVER_X11)
        if (message.subsystem == SDL_SYSWM_X11 && message.msg.x11.event.type == x11KeyPressEvent)
            x11KeyState = message.msg.x11.event.xkey.state;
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
        guard.unlock();
        closeWindow();
    }

    Frame& frame;
    std::mutex stopLock;
    std::condition_variable stopPushed;
    bool stopPushReturned = false;
    Uint32 wakeEventType = 0;
    SDL_Window* window = nullptr;
    std::vector<SDL_Rect> changedRects;
    std::optional<unsigned> x11KeyState;
    WindowThread windowThread;  // last: joined before the members above go
};

}  // namespace

}  // namespace graphics

// The module's entry, found by name when the program loads it.
extern "C" __attribute__((visibility("default"))) graphics::Backend* gridviewOpenSdlBackend(graphics::Frame& frame)
{
    auto backend = std::make_unique<graphics::SdlBackend>(frame);
    return backend->start() ? backend.release() : nullptr;
}
