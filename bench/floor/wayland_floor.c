/* The least a Wayland client can do to show the specimen page from a sheet,
 * and so the floor the compositor bench measures the viewer's native Wayland
 * window against:
 *
 *   wayland_floor SHEET.bmp
 *
 * It connects, asks for a 640 x 480 toplevel (title, app id, equal minimum
 * and maximum sizes, so tiling compositors float it as they float the
 * viewer's) and commits it bare; while the compositor answers with its first
 * configure, it reads and decodes the sheet as page_floor does and draws the
 * page straight into one wl_shm buffer. On the first configure it attaches
 * that buffer and commits it; every later configure is acknowledged and
 * committed with the same buffer, so a compositor waiting for the client to
 * follow its configure never waits. It ends on a key or the close request.
 * Plain C, libwayland-client and xdg-shell alone: no decorations, no keymap
 * compiled, no threads.
 *
 * Any BMP but an uncompressed 24-bit bottom-up one ends it with status 2.
 *
 * memfd_create needs _GNU_SOURCE, which the build defines.
 */
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "floor_page.h"
#include "xdg-shell-client-protocol.h"

struct Floor {
    struct wl_compositor* compositor;
    struct wl_shm* shm;
    struct xdg_wm_base* shell;
    struct wl_seat* seat;
    struct wl_keyboard* keyboard;
    struct wl_surface* surface;
    struct wl_buffer* buffer;
    int configured;
    int done;
};

static void onGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    struct Floor* floor = data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        floor->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 1);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        floor->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        floor->shell = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !floor->seat)
        floor->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}

static void onGlobalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registryListener = {
    .global = onGlobal,
    .global_remove = onGlobalRemove,
};

static void onPing(void* data, struct xdg_wm_base* shell, uint32_t serial)
{
    (void)data;
    xdg_wm_base_pong(shell, serial);
}

static const struct xdg_wm_base_listener shellListener = {.ping = onPing};

static void onSurfaceConfigure(void* data, struct xdg_surface* surface, uint32_t serial)
{
    struct Floor* floor = data;
    xdg_surface_ack_configure(surface, serial);
    if (!floor->configured) {
        wl_surface_attach(floor->surface, floor->buffer, 0, 0);
        wl_surface_damage(floor->surface, 0, 0, pageWidth, pageHeight);
    }
    wl_surface_commit(floor->surface);
    floor->configured = 1;
}

static const struct xdg_surface_listener surfaceListener = {.configure = onSurfaceConfigure};

static void onToplevelConfigure(void* data, struct xdg_toplevel* toplevel, int32_t width, int32_t height,
                                struct wl_array* states)
{
    (void)data, (void)toplevel, (void)width, (void)height, (void)states;
}

static void onClose(void* data, struct xdg_toplevel* toplevel)
{
    (void)toplevel;
    ((struct Floor*)data)->done = 1;
}

static const struct xdg_toplevel_listener toplevelListener = {
    .configure = onToplevelConfigure,
    .close = onClose,
};

static void onKeymap(void* data, struct wl_keyboard* keyboard, uint32_t format, int32_t fd, uint32_t size)
{
    (void)data, (void)keyboard, (void)format, (void)size;
    close(fd);
}

static void onEnter(void* data, struct wl_keyboard* keyboard, uint32_t serial, struct wl_surface* surface,
                    struct wl_array* keys)
{
    (void)data, (void)keyboard, (void)serial, (void)surface, (void)keys;
}

static void onLeave(void* data, struct wl_keyboard* keyboard, uint32_t serial, struct wl_surface* surface)
{
    (void)data, (void)keyboard, (void)serial, (void)surface;
}

static void onKey(void* data, struct wl_keyboard* keyboard, uint32_t serial, uint32_t time, uint32_t key,
                  uint32_t state)
{
    (void)keyboard, (void)serial, (void)time, (void)key;
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) ((struct Floor*)data)->done = 1;
}

static void onModifiers(void* data, struct wl_keyboard* keyboard, uint32_t serial, uint32_t depressed, uint32_t latched,
                        uint32_t locked, uint32_t group)
{
    (void)data, (void)keyboard, (void)serial, (void)depressed, (void)latched, (void)locked, (void)group;
}

static const struct wl_keyboard_listener keyboardListener = {
    .keymap = onKeymap,
    .enter = onEnter,
    .leave = onLeave,
    .key = onKey,
    .modifiers = onModifiers,
};

static void onCapabilities(void* data, struct wl_seat* seat, uint32_t capabilities)
{
    struct Floor* floor = data;
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !floor->keyboard) {
        floor->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(floor->keyboard, &keyboardListener, floor);
    }
}

static const struct wl_seat_listener seatListener = {.capabilities = onCapabilities};

/* A 640 x 480 XRGB buffer in shared memory; its pixels in *pixels. */
static struct wl_buffer* makeBuffer(struct wl_shm* shm, uint32_t** pixels)
{
    const size_t size = (size_t)pageWidth * pageHeight * 4;
    int fd = memfd_create("wayland_floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) != 0) return NULL;
    void* memory = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return NULL;
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, (int32_t)size);
    struct wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, pageWidth, pageHeight, pageWidth * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    *pixels = memory;
    return buffer;
}

int main(int argc, char** argv)
{
    if (argc < 2) return floorFail(argv[0], "usage: wayland_floor SHEET.bmp");
    struct Floor floor = {0};
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) return floorFail(argv[0], "cannot connect to the compositor");
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &floor);
    wl_display_roundtrip(display);
    if (!floor.compositor || !floor.shm || !floor.shell) return floorFail(argv[0], "the compositor lacks xdg-shell");
    xdg_wm_base_add_listener(floor.shell, &shellListener, &floor);
    if (floor.seat) wl_seat_add_listener(floor.seat, &seatListener, &floor);

    floor.surface = wl_compositor_create_surface(floor.compositor);
    struct xdg_surface* surface = xdg_wm_base_get_xdg_surface(floor.shell, floor.surface);
    xdg_surface_add_listener(surface, &surfaceListener, &floor);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, &floor);
    xdg_toplevel_set_title(toplevel, "wayland_floor");
    xdg_toplevel_set_app_id(toplevel, "wayland_floor");
    xdg_toplevel_set_min_size(toplevel, pageWidth, pageHeight);
    xdg_toplevel_set_max_size(toplevel, pageWidth, pageHeight);
    wl_surface_commit(floor.surface);
    wl_display_flush(display);

    /* The compositor's first configure is on its way meanwhile. */
    size_t size = 0;
    unsigned char* bytes = readFile(argv[1], &size);
    struct Picture sheet = {0, 0, NULL};
    if (!bytes || !decodeBmp24(bytes, size, &sheet)) return floorFail(argv[0], "not a 24-bit bottom-up BMP");
    uint32_t* pixels = NULL;
    floor.buffer = makeBuffer(floor.shm, &pixels);
    if (!floor.buffer) return floorFail(argv[0], "no shared memory");
    drawPage(&sheet, pixels, argv[1]);

    while (!floor.configured && wl_display_dispatch(display) >= 0) {
    }
    wl_display_flush(display);
    /* Committed: nothing of the load is needed any more. */
    free(sheet.pixels);
    free(bytes);
    while (!floor.done && wl_display_dispatch(display) >= 0) {
    }
    return floor.done ? 0 : 1;
}
