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
#include <thread>
#include <vector>

#include "backend.h"
#include "keys.h"

namespace graphics {

namespace {

KeyPress translateKey(const SDL_Keysym& key)
{
    KeyPress press;
    press.ctrlHeld = (key.mod & KMOD_CTRL) != 0;
    // SDL reports AltGr as the right Alt key, so only the left one is Alt
    // here; on X11 the handler below reads the real modifier state instead.
    press.altHeld = (key.mod & KMOD_LALT) != 0;
    SDL_Keycode sym = key.sym;
    if (sym >= SDLK_F1 && sym <= SDLK_F12) {
        press.kind = KeyKind::function;
        press.functionNumber = 1 + static_cast<int>(sym - SDLK_F1);
        return press;
    }
    if (sym >= SDLK_F13 && sym <= SDLK_F24) {
        press.kind = KeyKind::function;
        press.functionNumber = 13 + static_cast<int>(sym - SDLK_F13);
        return press;
    }
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: press.kind = KeyKind::enter; return press;
    case SDLK_ESCAPE: press.kind = KeyKind::escape; return press;
    case SDLK_BACKSPACE: press.kind = KeyKind::backspace; return press;
    case SDLK_TAB: press.kind = KeyKind::tab; return press;
    case SDLK_UP:
    case SDLK_DOWN:
    case SDLK_LEFT:
    case SDLK_RIGHT:
    case SDLK_HOME:
    case SDLK_END:
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN: press.kind = KeyKind::cursor; return press;
    case SDLK_INSERT:
    case SDLK_DELETE: press.kind = KeyKind::editing; return press;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: press.kind = KeyKind::modifier; return press;
    case SDLK_KP_0:
    case SDLK_KP_1:
    case SDLK_KP_2:
    case SDLK_KP_3:
    case SDLK_KP_4:
    case SDLK_KP_5:
    case SDLK_KP_6:
    case SDLK_KP_7:
    case SDLK_KP_8:
    case SDLK_KP_9:
    case SDLK_KP_PERIOD:
    case SDLK_KP_COMMA:
    case SDLK_KP_DIVIDE:
    case SDLK_KP_MULTIPLY:
    case SDLK_KP_MINUS:
    case SDLK_KP_PLUS:
    case SDLK_KP_EQUALS: press.kind = KeyKind::typesCharacter; return press;
    default: break;
    }
    // Keys that type a character have that character as their key code;
    // the rest carry the scancode mask.
    if (sym >= ' ' && sym != SDLK_DELETE && (sym & SDLK_SCANCODE_MASK) == 0) press.kind = KeyKind::typesCharacter;
    return press;
}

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
    explicit SdlBackend(Screen& screen) : screen(screen) {}

    ~SdlBackend() override
    {
        if (!thread.joinable()) return;
        pushWakeEvent(stopCode);
        {
            std::lock_guard guard(stateLock);
            stopPushReturned = true;
        }
        stateChanged.notify_all();
        thread.join();
    }

    bool start()
    {
        thread = std::thread([this] { run(); });
        std::unique_lock guard(stateLock);
        stateChanged.wait(guard, [&] { return state != State::opening; });
        if (state == State::open) return true;
        guard.unlock();
        thread.join();
        return false;
    }

    bool hasScreen() const override { return true; }

    void wake() override { pushWakeEvent(rowsCode); }

private:
    enum class State { opening, open, failed };
    static constexpr Sint32 rowsCode = 0;
    static constexpr Sint32 stopCode = 1;

    void pushWakeEvent(Sint32 code)
    {
        SDL_Event event{};
        event.type = wakeEventType;
        event.user.code = code;
        SDL_PushEvent(&event);
    }

    void setState(State next)
    {
        {
            std::lock_guard guard(stateLock);
            state = next;
        }
        stateChanged.notify_all();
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
        std::string title = windowTitle();
#if defined(SDL_VIDEO_DRIVER_X11)
        if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen.width,
                                  screen.height, SDL_WINDOW_SHOWN);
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
        {
            std::lock_guard guard(screen.lock);
            SDL_ConvertPixels(screen.width, screen.height, SDL_PIXELFORMAT_RGB888, screen.pixels.data(),
                              screen.width * 4, surface->format->format, surface->pixels, surface->pitch);
            std::fill(screen.rowChanged.begin(), screen.rowChanged.end(), 0);
            screen.anyRowChanged = false;
        }
        SDL_UpdateWindowSurface(window);
    }

    void showChangedRows()
    {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return;
        changedRects.clear();
        takeChangedRows(screen, [&](int firstRow, int rowCount, const Pixel* pixels) {
            auto* to = static_cast<std::uint8_t*>(surface->pixels) + firstRow * surface->pitch;
            SDL_ConvertPixels(screen.width, rowCount, SDL_PIXELFORMAT_RGB888, pixels, screen.width * 4,
                              surface->format->format, to, surface->pitch);
            changedRects.push_back({0, firstRow, screen.width, rowCount});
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
        case SDL_QUIT: requestClose(screen); break;
        case SDL_SYSWMEVENT: rememberX11KeyState(*event.syswm.msg); break;
        case SDL_KEYDOWN: {
            KeyPress press = translateKey(event.key.keysym);
            if (x11KeyState) {
                press.ctrlHeld = (*x11KeyState & ControlMask) != 0;
                press.altHeld = (*x11KeyState & Mod1Mask) != 0;
                x11KeyState.reset();
            }
            if (keyEndsWait(press)) latchKey(screen);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) requestClose(screen);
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

    void run()
    {
        if (!openWindow()) {
            closeWindow();
            setState(State::failed);
            return;
        }
        setState(State::open);
        bool stopping = false;
        SDL_Event event;
        while (!stopping && SDL_WaitEvent(&event)) handle(event, stopping);
        // Should SDL's wait ever fail, nothing would end the program's wait.
        if (!stopping) requestClose(screen);
        // SDL_PushEvent queues the event first and only then takes the video
        // device's lock to wake this thread. Awake already, this thread can
        // take the stop in between; SDL_Quit would then free that lock under
        // the program thread, which hangs on it for good. Only the program
        // thread pushes, and the stop is its last push.
        std::unique_lock guard(stateLock);
        stateChanged.wait(guard, [&] { return stopPushReturned; });
        guard.unlock();
        closeWindow();
    }

    Screen& screen;
    std::thread thread;
    std::mutex stateLock;
    std::condition_variable stateChanged;
    State state = State::opening;
    bool stopPushReturned = false;
    Uint32 wakeEventType = 0;
    SDL_Window* window = nullptr;
    std::vector<SDL_Rect> changedRects;
    std::optional<unsigned> x11KeyState;
};

}  // namespace

}  // namespace graphics

// The module's entry, found by name when the program loads it.
extern "C" __attribute__((visibility("default"))) graphics::Backend* gridviewOpenSdlBackend(graphics::Screen& screen)
{
    auto backend = std::make_unique<graphics::SdlBackend>(screen);
    return backend->start() ? backend.release() : nullptr;
}
