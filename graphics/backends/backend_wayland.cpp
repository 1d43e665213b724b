// The native Wayland window back end: in a Wayland session it is tried
// first, before X11 through XWayland; elsewhere after X11 and before SDL. A
// wayland-client window with xdg-shell is up in a few milliseconds and loads
// a handful of small libraries, where SDL loads forty.
//
// Every Wayland call runs on the window thread, which sleeps in poll() on
// the display's socket and an eventfd that wake() writes to; a timer runs
// only while the first page is held back. The window shows two wl_shm
// buffers in turn: changed rows go into one the compositor does not hold,
// and only those rows are damaged.
//
// The first page: the program may load and draw as soon as the surface is
// asked for, and the first configure is answered with the page itself once
// the program goes to wait (or after firstPageHold), never with a black
// page just before it. Every configure acknowledged is followed by a
// commit, or compositors that apply state in transactions (sway) or
// activate on it (mutter) wait for one. The first page's buffer gets only
// the rows the program drew; the others keep the fresh buffer's zeros. What
// the first page does not need comes after it: the keymap is compiled once
// the page is committed (a key that comes first is classified then); once
// the page is on screen (its frame callback), the page goes out again, all
// of it opaque, in the other buffer, and libdecor's decorations are drawn.
//
// Where libdecor decorates (no xdg-decoration), libdecor_new loads its
// plugin and the forty-odd libraries beneath it (cairo, pango, glib) before
// the toplevel exists, since libdecor makes the toplevel itself: 12 ms of
// the first page under weston, which only a toplevel made without libdecor
// (and made again with it, unmapping the window) would avoid.
//
// Decorations come from the compositor where it offers them
// (xdg-decoration); where it does not (GNOME, weston) libdecor draws them,
// so the window always has a title bar and a close button.
//
// Scales. With wp_fractional_scale_v1 and wp_viewporter the buffer has the
// output's device size (640 x 480 times the fractional scale), the page in
// its middle with each pixel a block of the largest whole number of device
// pixels that fits, black around it, and the viewport keeps the surface at
// 640 x 480. Otherwise, on an output with scale n (wl_output, or a
// fractional scale rounded up), the buffers are n times the frame's size
// with each pixel repeated, so glyph edges stay sharp where the compositor
// would otherwise blow the page up.
#include <libdecor.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/poll_loop.h"
#include "backends/wayland_keys.h"
#include "backends/wayland_plugins.h"
#include "core/backend.h"
#include "core/window_thread.h"
#include "keys/key_rule.h"
#include "wayland-protocols/fractional-scale-v1-client-protocol.h"
#include "wayland-protocols/viewporter-client-protocol.h"
#include "wayland-protocols/xdg-decoration-unstable-v1-client-protocol.h"
#include "wayland-protocols/xdg-shell-client-protocol.h"

namespace graphics {

namespace {

using Clock = std::chrono::steady_clock;

// How long the first configure may wait for the program to finish its
// page before the window shows what is drawn so far.
constexpr std::chrono::milliseconds firstPageHold{50};

// Whether a compositor could be reached at all, asked before connecting:
// libwayland complains on standard error when XDG_RUNTIME_DIR is unset.
bool compositorPossible()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name && name[0] == '/') return true;
    return std::getenv("XDG_RUNTIME_DIR") != nullptr;
}

// Where the page goes in a buffer: the buffer's size in device pixels, the
// size of one page pixel in them, the page's top-left corner, and how the
// surface maps the buffer (an integer buffer scale, or a viewport that
// keeps the surface at the frame's size).
struct Layout {
    int bufferWidth = 0;
    int bufferHeight = 0;
    int block = 1;
    int left = 0;
    int top = 0;
    int bufferScale = 1;
    bool viewport = false;

    bool operator==(const Layout&) const = default;
};

Layout integerLayout(int width, int height, int scale)
{
    return {width * scale, height * scale, scale, 0, 0, scale, false};
}

// scale120 in 120ths, as wp_fractional_scale_v1 gives it.
Layout fractionalLayout(int width, int height, std::uint32_t scale120)
{
    const auto device = [&](int logical) {
        return static_cast<int>((static_cast<std::int64_t>(logical) * scale120 + 60) / 120);
    };
    Layout layout;
    layout.bufferWidth = device(width);
    layout.bufferHeight = device(height);
    layout.block = std::clamp(static_cast<int>(scale120 / 120), 1, 8);
    layout.block = std::min({layout.block, layout.bufferWidth / width, layout.bufferHeight / height});
    layout.block = std::max(layout.block, 1);
    layout.bufferWidth = std::max(layout.bufferWidth, width * layout.block);
    layout.bufferHeight = std::max(layout.bufferHeight, height * layout.block);
    layout.left = (layout.bufferWidth - width * layout.block) / 2;
    layout.top = (layout.bufferHeight - height * layout.block) / 2;
    layout.viewport = true;
    return layout;
}

// One wl_shm buffer of the window's layout, in its own memfd.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    bool held = false;  // by the compositor, between attach and release
    // Rows the other buffer got since this one was last written.
    std::vector<std::uint8_t> stale;

    void destroy()
    {
        if (buffer) wl_buffer_destroy(buffer);
        if (pixels) munmap(pixels, bytes);
        buffer = nullptr;
        pixels = nullptr;
        held = false;
    }
};

struct Output {
    wl_output* output = nullptr;
    std::uint32_t name = 0;
    int scale = 1;
    bool entered = false;  // the window is on it
};

class WaylandSession {
public:
    explicit WaylandSession(Frame& frame) : frame(frame) {}

    // With the connection lost, libdecor's plugin tears down objects of a
    // connection it can no longer use, and crashes doing so; then nothing is
    // destroyed but the connection itself, and the process ends soon after.
    ~WaylandSession()
    {
        if (!display) return;
        for (ShmBuffer& buffer : buffers)
            if (buffer.pixels) munmap(buffer.pixels, buffer.bytes);
        if (keyState) xkb_state_unref(keyState);
        if (keymap) xkb_keymap_unref(keymap);
        if (keyContext) xkb_context_unref(keyContext);
        if (connectionLost) {
            wl_display_disconnect(display);
            return;
        }
        for (ShmBuffer& buffer : buffers) buffer.destroy();
        if (firstPresented) wl_callback_destroy(firstPresented);
        if (keyboard) wl_keyboard_destroy(keyboard);
        if (seat) wl_seat_destroy(seat);
        if (viewport) wp_viewport_destroy(viewport);
        if (viewporter) wp_viewporter_destroy(viewporter);
        if (fractionalScale) wp_fractional_scale_v1_destroy(fractionalScale);
        if (fractionalScaleManager) wp_fractional_scale_manager_v1_destroy(fractionalScaleManager);
        if (decoration) zxdg_toplevel_decoration_v1_destroy(decoration);
        if (decorationManager) zxdg_decoration_manager_v1_destroy(decorationManager);
        if (decoratedFrame) libdecor_frame_unref(decoratedFrame);
        if (toplevel) xdg_toplevel_destroy(toplevel);
        if (xdgSurface) xdg_surface_destroy(xdgSurface);
        if (surface) wl_surface_destroy(surface);
        if (decorator) libdecor_unref(decorator);
        if (wmBase) xdg_wm_base_destroy(wmBase);
        for (Output& output : outputs) wl_output_destroy(output.output);
        if (shm) wl_shm_destroy(shm);
        if (compositor) wl_compositor_destroy(compositor);
        if (registry) wl_registry_destroy(registry);
        wl_display_flush(display);
        wl_display_disconnect(display);
    }

    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Connects, finds what the window needs, makes its first buffer and asks
    // for the window, calling opened() once the program may go on: before
    // libdecor loads its plugin, which is slow and needs nothing the program
    // does. False when no compositor answers, one lacks xdg-shell, or no
    // buffer can be had, before opened(); the frame is told why.
    bool open(const std::function<void()>& opened)
    {
        if (!compositorPossible()) {
            frame.explainNoWindow("wayland: no compositor socket (XDG_RUNTIME_DIR is not set)");
            return false;
        }
        display = wl_display_connect(nullptr);
        if (!display) {
            const char* name = std::getenv("WAYLAND_DISPLAY");
            frame.explainNoWindow(std::string("wayland: cannot connect to ") + (name && *name ? name : "wayland-0"));
            return false;
        }
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        // The globals. What they send on binding (outputs' scales, the
        // seat's capabilities) is not waited for: it comes before the first
        // configure, which is when the first buffer's scale is settled.
        if (wl_display_roundtrip(display) < 0) return lostWhileOpening();
        if (!compositor || !shm || !wmBase) {
            frame.explainNoWindow("wayland: the compositor offers no xdg-shell window");
            return false;
        }
        layout = integerLayout(frame.width(), frame.height(), 1);
        if (!createBuffer(buffers[0])) {
            frame.explainNoWindow("wayland: cannot make a " + std::to_string(layout.bufferWidth) + " x " +
                                  std::to_string(layout.bufferHeight) + " buffer (" + bufferError + ")");
            return false;
        }
        surface = wl_compositor_create_surface(compositor);
        wl_surface_add_listener(surface, &surfaceListener, this);
        if (fractionalScaleManager) {
            fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(fractionalScaleManager, surface);
            wp_fractional_scale_v1_add_listener(fractionalScale, &fractionalScaleListener, this);
        }
        if (viewporter && fractionalScale) viewport = wp_viewporter_get_viewport(viewporter, surface);
        if (!decorationManager && libdecorHasPlugin()) {
            opened();
            openDecorated();
        } else {
            openPlain();
            opened();
        }
        return true;
    }

    int connectionFd() const { return wl_display_get_fd(display); }
    bool isConnectionLost() const { return connectionLost; }
    void loseConnection() { connectionLost = true; }

    // Reads what the socket has (when readable), runs every handler queued
    // and sends what they asked for. Call prepareToSleep before poll().
    void handleEvents(bool readable)
    {
        if (connectionLost) return;
        if (readingPrepared) {
            readingPrepared = false;
            if (readable) {
                if (wl_display_read_events(display) < 0) return loseConnection();
            } else {
                wl_display_cancel_read(display);
            }
        }
        if (wl_display_dispatch_pending(display) < 0) return loseConnection();
        if (connectionLost) return;
        if (pendingRows || (holdingFirstPage && firstPageDue())) showChangedRows();
        if (shown) afterFirstPage();
    }

    // Announces the read to come, so another reader cannot take the events,
    // and sends every request still queued.
    void prepareToSleep()
    {
        if (connectionLost) return;
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) return loseConnection();
        }
        readingPrepared = true;
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            readingPrepared = false;
            loseConnection();
        }
    }

    // -1 but while the first page is held back: then until it is due.
    int sleepMilliseconds() const
    {
        if (!holdingFirstPage) return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(firstPageDeadline - Clock::now()).count();
        return static_cast<int>(std::max<std::int64_t>(left, 0));
    }

    void showChangedRows()
    {
        pendingRows = false;
        if (!configured || connectionLost) return;
        if (holdingFirstPage) {
            if (!firstPageDue()) return;
            holdingFirstPage = false;
            showAllRows();
            return;
        }
        // Nothing new (a wake-up that found the rows already shown): no
        // second buffer is made and brought up to date for it.
        if (!frame.hasChangedRows()) return;
        ShmBuffer* target = freeBuffer();
        if (!target) {
            // Both are held; the next release brings the rows.
            pendingRows = true;
            return;
        }
        bringUpToDate(*target);
        damagedRows.clear();
        frame.takeChangedRows([&](int firstRow, int rowCount, const Pixel* pixels) {
            writeRows(*target, firstRow, rowCount, pixels);
            damagedRows.push_back({firstRow, rowCount});
        });
        if (damagedRows.empty()) return;
        present(*target);
    }

private:
    bool lostWhileOpening()
    {
        connectionLost = true;
        frame.explainNoWindow("wayland: the compositor closed the connection");
        return false;
    }

    void openPlain()
    {
        xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
        xdg_surface_add_listener(xdgSurface, &xdgSurfaceListener, this);
        toplevel = xdg_surface_get_toplevel(xdgSurface);
        xdg_toplevel_add_listener(toplevel, &toplevelListener, this);
        xdg_toplevel_set_title(toplevel, frame.title().c_str());
        xdg_toplevel_set_app_id(toplevel, frame.title().c_str());
        xdg_toplevel_set_min_size(toplevel, frame.width(), frame.height());
        xdg_toplevel_set_max_size(toplevel, frame.width(), frame.height());
        if (decorationManager) {
            decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(decorationManager, toplevel);
            zxdg_toplevel_decoration_v1_set_mode(decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
        }
        // The first commit has no buffer; the compositor answers it with
        // the first configure, and the page's buffer follows that.
        wl_surface_commit(surface);
        wl_display_flush(display);
    }

    // The decorations stay hidden until the page is committed: drawing
    // them the first time (fonts, shadows) takes longer than the page.
    void openDecorated()
    {
        decorator = libdecor_new(display, &decoratorListener);
        if (connectionLost || wl_display_get_error(display) != 0) return loseConnection();
        if (!decorator) return openPlain();
        decoratedFrame = libdecor_decorate(decorator, surface, &decoratedFrameListener, this);
        if (!decoratedFrame) return openPlain();
        libdecor_frame_set_title(decoratedFrame, frame.title().c_str());
        libdecor_frame_set_app_id(decoratedFrame, frame.title().c_str());
        libdecor_frame_set_min_content_size(decoratedFrame, frame.width(), frame.height());
        libdecor_frame_set_max_content_size(decoratedFrame, frame.width(), frame.height());
        libdecor_frame_unset_capabilities(
            decoratedFrame, static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
        libdecor_frame_map(decoratedFrame);
        wl_display_flush(display);
    }

    // Once the first page is committed and sent: what it did not need. What
    // is sent waits until the compositor has put the page on screen: a
    // commit that comes while it composes the first delays the page (by
    // 0.8 ms under sway).
    void afterFirstPage()
    {
        if (presented && opaqueToFollow) {
            opaqueToFollow = false;
            wl_display_flush(display);
            showAllRows();
        }
        if (presented && decoratedFrame && !decorationsShown) {
            decorationsShown = true;
            wl_display_flush(display);
            libdecor_frame_set_visibility(decoratedFrame, true);
        }
        if (!keymapText.empty() && !keyState) {
            wl_display_flush(display);
            compileKeymap();
        }
    }

    bool firstPageDue() const { return frame.programIsWaiting() || Clock::now() >= firstPageDeadline; }

    // With onlyEntered, the outputs the window is on; else all of them, the
    // best guess before the window is placed. 0 when there are none.
    int largestScale(bool onlyEntered) const
    {
        int largest = 0;
        for (const Output& output : outputs)
            if (output.entered || !onlyEntered) largest = std::max(largest, output.scale);
        return largest;
    }

    void outputsChanged()
    {
        if (fractionalScale) return;  // the preferred scale says it better
        int entered = largestScale(true);
        if (entered > 0) scaleFromSurface = true;
        if (entered > 0)
            changeLayout(integerLayout(frame.width(), frame.height(), canScale ? std::clamp(entered, 1, 8) : 1));
    }

    void preferredScale(std::uint32_t scale120)
    {
        if (scale120 == 0) return;
        scaleFromSurface = true;
        if (viewport) changeLayout(fractionalLayout(frame.width(), frame.height(), scale120));
        else if (canScale)
            changeLayout(integerLayout(frame.width(), frame.height(),
                                       std::clamp(static_cast<int>((scale120 + 119) / 120), 1, 8)));
    }

    void changeLayout(const Layout& next)
    {
        if (next == layout) return;
        layout = next;
        for (ShmBuffer& buffer : buffers) buffer.destroy();
        if (!configured || holdingFirstPage) return;
        showAllRows();
    }

    void configure()
    {
        if (!configured) {
            configured = true;
            // Before the window is placed, the best guess is the largest
            // scale of all outputs, as they said on binding.
            if (!scaleFromSurface)
                changeLayout(
                    integerLayout(frame.width(), frame.height(), canScale ? std::clamp(largestScale(false), 1, 8) : 1));
            holdingFirstPage = true;
            firstPageDeadline = Clock::now() + firstPageHold;
            showChangedRows();
            return;
        }
        if (holdingFirstPage) return;  // the page's commit answers it
        // The same buffer again is enough: what counts is the commit.
        committedSinceConfigure = false;
        if (pendingRows || frame.hasChangedRows()) showChangedRows();
        if (!committedSinceConfigure) wl_surface_commit(surface);
    }

    // The window's whole content, in the current layout.
    void showAllRows()
    {
        ShmBuffer* target = freeBuffer();
        if (!target) {
            pendingRows = true;
            return;
        }
        if (shown) {
            frame.takeAllRows([&](int firstRow, int rowCount, const Pixel* pixels) {
                writeRows(*target, firstRow, rowCount, pixels);
            });
        } else {
            writeFirstPage(*target);
        }
        damagedRows.assign(1, {0, frame.height()});
        std::fill(target->stale.begin(), target->stale.end(), 0);
        ShmBuffer& other = target == &buffers[0] ? buffers[1] : buffers[0];
        std::fill(other.stale.begin(), other.stale.end(), 1);
        if (canScale) wl_surface_set_buffer_scale(surface, layout.bufferScale);
        if (viewport) {
            if (layout.viewport) wp_viewport_set_destination(viewport, frame.width(), frame.height());
            else wp_viewport_set_destination(viewport, -1, -1);
        }
        present(*target, true);
    }

    // A buffer the compositor does not hold, made in the current layout
    // when needed; the one shown last comes first. Null when both are held.
    ShmBuffer* freeBuffer()
    {
        for (ShmBuffer* buffer : {&buffers[current], &buffers[1 - current]}) {
            if (buffer->held) continue;
            if (!buffer->buffer && !createBuffer(*buffer)) return nullptr;
            return buffer;
        }
        return nullptr;
    }

    bool createBuffer(ShmBuffer& buffer)
    {
        const int width = layout.bufferWidth;
        const int height = layout.bufferHeight;
        buffer.bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(std::uint32_t);
        int fd = memfd_create("gridview-wayland", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0) {
            bufferError = std::strerror(errno);
            return false;
        }
        // A file size limit below the buffer's size fails here (SIGXFSZ is
        // ignored), not later inside the compositor.
        if (ftruncate(fd, static_cast<off_t>(buffer.bytes)) != 0) {
            bufferError = std::strerror(errno);
            close(fd);
            return false;
        }
        void* address = mmap(nullptr, buffer.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED) {
            bufferError = std::strerror(errno);
            close(fd);
            return false;
        }
        buffer.pixels = static_cast<std::uint32_t*>(address);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(buffer.bytes));
        buffer.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_buffer_add_listener(buffer.buffer, &bufferListener, this);
        // Black around the page, opaque (see writeRows); the page's own
        // pixels are written before the buffer is first shown.
        if (layout.left > 0 || layout.top > 0) std::fill_n(buffer.pixels, buffer.bytes / 4, 0xFF000000u);
        // A fresh buffer knows nothing the other was given.
        buffer.stale.assign(static_cast<std::size_t>(frame.height()), 1);
        return true;
    }

    std::uint32_t* rowStart(const ShmBuffer& buffer, int y) const
    {
        return buffer.pixels +
               (static_cast<std::ptrdiff_t>(layout.top) + static_cast<std::ptrdiff_t>(y) * layout.block) *
                   layout.bufferWidth;
    }

    // Copies into target the rows the buffer shown last got since target
    // was last written, so target holds the page as the compositor shows it.
    void bringUpToDate(ShmBuffer& target)
    {
        ShmBuffer& source = buffers[current];
        if (&source == &target || !source.pixels) return;
        const std::size_t rowBytes = static_cast<std::size_t>(layout.bufferWidth) * sizeof(std::uint32_t) *
                                     static_cast<std::size_t>(layout.block);
        for (std::size_t y = 0; y < target.stale.size(); ++y) {
            if (!target.stale[y]) continue;
            std::memcpy(rowStart(target, static_cast<int>(y)), rowStart(source, static_cast<int>(y)), rowBytes);
            target.stale[y] = 0;
        }
    }

    // The first page: only the rows the program drew. The others are black
    // in the frame since it was made, and the fresh buffer's zeros are black
    // too, so neither is read nor written: a fresh page of shared memory
    // costs a fault of microseconds when first touched, and touching all of
    // a 640 x 480 buffer took longer than the rest of the page. Their top
    // byte is 0, which weston's screenshots take for transparency, so once
    // the page is sent it goes out again opaque (afterFirstPage).
    void writeFirstPage(ShmBuffer& target)
    {
        int drawn = 0;
        frame.takeChangedRows([&](int firstRow, int rowCount, const Pixel* pixels) {
            writeRows(target, firstRow, rowCount, pixels);
            drawn += rowCount;
        });
        const bool blackAllOver = layout.left > 0 || layout.top > 0;  // see createBuffer
        opaqueToFollow = drawn < frame.height() && !blackAllOver;
    }

    // Runs inside the frame's take calls, with its lock held. The top byte
    // is padding in XRGB8888, but some compositors carry it into their own
    // output as alpha (weston's screenshots lose every pixel whose top byte
    // is 0), so it is made opaque.
    void writeRows(ShmBuffer& target, int firstRow, int rowCount, const Pixel* pixels)
    {
        constexpr std::uint32_t opaque = 0xFF000000;
        const int width = frame.width();
        const int block = layout.block;
        ShmBuffer& other = &target == &buffers[0] ? buffers[1] : buffers[0];
        for (int row = 0; row < rowCount; ++row) {
            const Pixel* from = pixels + static_cast<std::ptrdiff_t>(row) * width;
            std::uint32_t* to = rowStart(target, firstRow + row) + layout.left;
            if (block == 1) {
                for (int x = 0; x < width; ++x) to[x] = from[x] | opaque;
            } else {
                for (int x = 0; x < width; ++x)
                    std::fill_n(to + static_cast<std::ptrdiff_t>(x) * block, block, from[x] | opaque);
                // Each pixel repeated block times across, then the row block times down.
                for (int copy = 1; copy < block; ++copy)
                    std::memcpy(to + static_cast<std::ptrdiff_t>(copy) * layout.bufferWidth, to,
                                static_cast<std::size_t>(width) * static_cast<std::size_t>(block) *
                                    sizeof(std::uint32_t));
            }
            const int y = firstRow + row;
            if (!other.stale.empty()) other.stale[static_cast<std::size_t>(y)] = 1;
        }
    }

    void present(ShmBuffer& target, bool whole = false)
    {
        if (!shown) {
            firstPresented = wl_surface_frame(surface);
            wl_callback_add_listener(firstPresented, &presentedListener, this);
        }
        current = &target == &buffers[0] ? 0 : 1;
        wl_surface_attach(surface, target.buffer, 0, 0);
        target.held = true;
        if (whole && damageInBuffer) {
            wl_surface_damage_buffer(surface, 0, 0, layout.bufferWidth, layout.bufferHeight);
        } else {
            for (const RowRun& run : damagedRows) {
                if (damageInBuffer)
                    wl_surface_damage_buffer(surface, layout.left, layout.top + run.firstRow * layout.block,
                                             frame.width() * layout.block, run.rowCount * layout.block);
                else wl_surface_damage(surface, 0, run.firstRow, frame.width(), run.rowCount);
            }
        }
        wl_surface_commit(surface);
        committedSinceConfigure = true;
        shown = true;
    }

    void released(wl_buffer* buffer)
    {
        for (ShmBuffer& candidate : buffers)
            if (candidate.buffer == buffer) candidate.held = false;
        if (pendingRows) showChangedRows();
    }

    // The keymap is kept as text and compiled after the first page (or at
    // the first key, if that comes sooner): the compile is most of a
    // start-up's instructions.
    void keymapArrived(std::uint32_t format, int fd, std::uint32_t size)
    {
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
            close(fd);
            return;
        }
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (text == MAP_FAILED) return;
        // The text ends in a NUL, which the compiler is not given.
        keymapText.assign(static_cast<const char*>(text), size - 1);
        munmap(text, size);
        if (keyState) {
            xkb_state_unref(keyState);
            keyState = nullptr;
        }
        if (shown) compileKeymap();
    }

    void compileKeymap()
    {
        if (!keyContext) keyContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_keymap* next = keyContext
                               ? xkb_keymap_new_from_buffer(keyContext, keymapText.data(), keymapText.size(),
                                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                               : nullptr;
        keymapText.clear();
        if (!next) return;
        if (keymap) xkb_keymap_unref(keymap);
        keymap = next;
        keyState = xkb_state_new(keymap);
        if (keyState)
            xkb_state_update_mask(keyState, modifiers.depressed, modifiers.latched, modifiers.locked, 0, 0,
                                  modifiers.group);
    }

    void keyPressed(std::uint32_t key)
    {
        if (!keyState && !keymapText.empty()) compileKeymap();
        if (!keyState) return;
        if (keyEndsWait(translateWaylandKey(keyState, key + 8))) frame.latchKey();
    }

    void modifiersChanged(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group)
    {
        modifiers = {depressed, latched, locked, group};
        if (keyState) xkb_state_update_mask(keyState, depressed, latched, locked, 0, 0, group);
    }

    void seatCapabilities(std::uint32_t capabilities)
    {
        bool hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        if (hasKeyboard && !keyboard) {
            keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(keyboard, &keyboardListener, this);
        } else if (!hasKeyboard && keyboard) {
            wl_keyboard_destroy(keyboard);
            keyboard = nullptr;
        }
    }

    void global(std::uint32_t name, const char* interface, std::uint32_t version)
    {
        auto bind = [&](const wl_interface* kind, std::uint32_t wanted) {
            return wl_registry_bind(registry, name, kind, std::min(version, wanted));
        };
        if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
            damageInBuffer = version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
            canScale = version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION;
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
            wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(wmBase, &wmBaseListener, this);
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
            seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 4));
            wl_seat_add_listener(seat, &seatListener, this);
        } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
            Output& output = outputs.emplace_back();
            output.output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
            output.name = name;
            wl_output_add_listener(output.output, &outputListener, this);
        } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
            decorationManager =
                static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
        } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
            fractionalScaleManager =
                static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
        } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
            viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
        }
    }

    void globalRemoved(std::uint32_t name)
    {
        for (auto output = outputs.begin(); output != outputs.end(); ++output) {
            if (output->name != name) continue;
            wl_output_destroy(output->output);
            outputs.erase(output);
            outputsChanged();
            return;
        }
    }

    Output* outputFor(wl_output* output)
    {
        for (Output& candidate : outputs)
            if (candidate.output == output) return &candidate;
        return nullptr;
    }

    static WaylandSession& of(void* data) { return *static_cast<WaylandSession*>(data); }

    static const wl_registry_listener registryListener;
    static const xdg_wm_base_listener wmBaseListener;
    static const xdg_surface_listener xdgSurfaceListener;
    // The size the compositor suggests is not taken: the window keeps the
    // frame's size, as its minimum and maximum say.
    static const xdg_toplevel_listener toplevelListener;
    // libdecor's errors mean a compositor it cannot decorate for; the window
    // goes on without decorations, and says nothing about it.
    static libdecor_interface decoratorListener;
    static libdecor_frame_interface decoratedFrameListener;
    static const wl_surface_listener surfaceListener;
    static const wl_output_listener outputListener;
    // In 120ths: a layout for it with a viewport, else rounded up to a
    // buffer scale (1.25 gets buffers of scale 2).
    static const wp_fractional_scale_v1_listener fractionalScaleListener;
    static const wl_buffer_listener bufferListener;
    static const wl_callback_listener presentedListener;
    static const wl_seat_listener seatListener;
    static const wl_keyboard_listener keyboardListener;

    struct Modifiers {
        std::uint32_t depressed = 0;
        std::uint32_t latched = 0;
        std::uint32_t locked = 0;
        std::uint32_t group = 0;
    };

    Frame& frame;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    bool damageInBuffer = false;
    bool canScale = false;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::vector<Output> outputs;
    zxdg_decoration_manager_v1* decorationManager = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    wp_fractional_scale_manager_v1* fractionalScaleManager = nullptr;
    wp_fractional_scale_v1* fractionalScale = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_viewport* viewport = nullptr;
    libdecor* decorator = nullptr;
    libdecor_frame* decoratedFrame = nullptr;
    bool decorationsShown = false;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    std::string keymapText;  // not yet compiled
    Modifiers modifiers;
    xkb_context* keyContext = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
    ShmBuffer buffers[2];
    std::string bufferError;  // why the last buffer could not be made
    int current = 0;          // the buffer shown last
    Layout layout;
    bool scaleFromSurface = false;  // the surface's outputs or preferred scale gave the layout
    bool configured = false;
    bool holdingFirstPage = false;
    Clock::time_point firstPageDeadline;
    bool committedSinceConfigure = false;
    bool shown = false;
    bool opaqueToFollow = false;  // the page shown has rows of top byte 0
    wl_callback* firstPresented = nullptr;
    bool presented = false;  // the compositor has shown the first page
    bool pendingRows = false;
    bool readingPrepared = false;
    bool connectionLost = false;
    std::vector<RowRun> damagedRows;
};

// Every listener is filled by name, every slot of it: libwayland calls
// whatever an event's slot holds.
const wl_registry_listener WaylandSession::registryListener = {
    .global = [](void* data, wl_registry*, std::uint32_t name, const char* interface,
                 std::uint32_t version) { of(data).global(name, interface, version); },
    .global_remove = [](void* data, wl_registry*, std::uint32_t name) { of(data).globalRemoved(name); },
};

const xdg_wm_base_listener WaylandSession::wmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_surface_listener WaylandSession::xdgSurfaceListener = {
    .configure =
        [](void* data, xdg_surface* xdgSurface, std::uint32_t serial) {
            xdg_surface_ack_configure(xdgSurface, serial);
            of(data).configure();
        },
};

const xdg_toplevel_listener WaylandSession::toplevelListener = {
    .configure = [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    .close = [](void* data, xdg_toplevel*) { of(data).frame.requestClose(); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

// Filled member by member, since libdecor's listeners end in reserved slots.
libdecor_interface WaylandSession::decoratorListener = [] {
    libdecor_interface listener{};
    listener.error = [](libdecor*, libdecor_error, const char*) {};
    return listener;
}();

libdecor_frame_interface WaylandSession::decoratedFrameListener = [] {
    libdecor_frame_interface listener{};
    listener.configure = [](libdecor_frame* decorated, libdecor_configuration* configuration, void* data) {
        WaylandSession& session = of(data);
        // Hidden from the first configure on, which is the first moment
        // libdecor 0.1.1 has the toplevel that hiding them reaches for.
        if (!session.decorationsShown) libdecor_frame_set_visibility(decorated, false);
        libdecor_state* state = libdecor_state_new(session.frame.width(), session.frame.height());
        libdecor_frame_commit(decorated, state, configuration);
        libdecor_state_free(state);
        session.configure();
    };
    listener.close = [](libdecor_frame*, void* data) { of(data).frame.requestClose(); };
    listener.commit = [](libdecor_frame*, void* data) { wl_surface_commit(of(data).surface); };
    listener.dismiss_popup = [](libdecor_frame*, const char*, void*) {};
    return listener;
}();

const wl_surface_listener WaylandSession::surfaceListener = {
    .enter =
        [](void* data, wl_surface*, wl_output* output) {
            if (Output* entered = of(data).outputFor(output)) entered->entered = true;
            of(data).outputsChanged();
        },
    .leave =
        [](void* data, wl_surface*, wl_output* output) {
            if (Output* left = of(data).outputFor(output)) left->entered = false;
            of(data).outputsChanged();
        },
};

const wl_output_listener WaylandSession::outputListener = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
                   const char*, std::int32_t) {},
    .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .done = [](void* data, wl_output*) { of(data).outputsChanged(); },
    .scale =
        [](void* data, wl_output* output, std::int32_t factor) {
            if (Output* scaled = of(data).outputFor(output)) scaled->scale = factor;
        },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const wp_fractional_scale_v1_listener WaylandSession::fractionalScaleListener = {
    .preferred_scale = [](void* data, wp_fractional_scale_v1*,
                          std::uint32_t scale120) { of(data).preferredScale(scale120); },
};

const wl_callback_listener WaylandSession::presentedListener = {
    .done =
        [](void* data, wl_callback* callback, std::uint32_t) {
            wl_callback_destroy(callback);
            of(data).firstPresented = nullptr;
            of(data).presented = true;
        },
};

const wl_buffer_listener WaylandSession::bufferListener = {
    .release = [](void* data, wl_buffer* buffer) { of(data).released(buffer); },
};

const wl_seat_listener WaylandSession::seatListener = {
    .capabilities = [](void* data, wl_seat*, std::uint32_t capabilities) { of(data).seatCapabilities(capabilities); },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_keyboard_listener WaylandSession::keyboardListener = {
    .keymap = [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                 std::uint32_t size) { of(data).keymapArrived(format, fd, size); },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
            if (state == WL_KEYBOARD_KEY_STATE_PRESSED) of(data).keyPressed(key);
        },
    .modifiers = [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                    std::uint32_t locked,
                    std::uint32_t group) { of(data).modifiersChanged(depressed, latched, locked, group); },
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

// The poll loop's side of a session (backends/poll_loop.h). The program
// goes on once the window is asked for, so from then on a lost connection
// is the window's close.
class WaylandConnection {
public:
    explicit WaylandConnection(WaylandSession& session) : session(session) {}

    int connectionFd() const { return session.connectionFd(); }
    void handleEvents(bool readable) { session.handleEvents(readable); }
    bool readyToSleep()
    {
        session.prepareToSleep();
        return true;
    }
    int sleepMilliseconds() const { return session.sleepMilliseconds(); }
    bool isConnectionLost() const { return session.isConnectionLost(); }
    void loseConnection() { session.loseConnection(); }
    bool closesWhenLost() const { return true; }
    void woken() { session.showChangedRows(); }
    void finish() { session.handleEvents(false); }

private:
    WaylandSession& session;
};

class WaylandBackend final : public Backend {
public:
    explicit WaylandBackend(Frame& frame) : frame(frame) {}

    ~WaylandBackend() override
    {
        windowThread.stop([this] { wake(); });
    }

    bool start()
    {
        if (!loop.isOpen()) return false;
        return windowThread.start([this](WindowThread& thread) { run(thread); });
    }

    void wake() override { loop.wake(); }

    // The compositor destroys the surface and frees all else when the
    // connection closes.
    bool windowGoesWithProcess() const override { return true; }

private:
    void run(WindowThread& thread)
    {
        WaylandSession session(frame);
        if (!session.open([&] { thread.windowOpened(); })) return;
        WaylandConnection connection(session);
        loop.run(thread, frame, connection);
    }

    Frame& frame;
    PollLoop loop;
    WindowThread windowThread;  // last: joined before the members above go
};

}  // namespace

}  // namespace graphics

// The module's entry, found by name when the program loads it.
extern "C" __attribute__((visibility("default"))) graphics::Backend* gridviewOpenWaylandBackend(graphics::Frame& frame)
{
    auto backend = std::make_unique<graphics::WaylandBackend>(frame);
    return backend->start() ? backend.release() : nullptr;
}
