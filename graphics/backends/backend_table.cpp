#include <iterator>

#include "core/backend.h"

namespace graphics {

std::span<const BackendEntry> backendTable()
{
    static constexpr BackendEntry entries[] = {
#ifdef GRIDVIEW_HAS_WIN32
        {"win32", openWin32Backend},
#endif
#ifdef GRIDVIEW_HAS_WEB
        {"web", openWebBackend},
#endif
#ifdef GRIDVIEW_HAS_X11
        {"x11", openX11Backend},
#endif
#ifdef GRIDVIEW_HAS_WAYLAND
        {"wayland", openWaylandBackend},
#endif
#ifdef GRIDVIEW_HAS_SDL
        {"sdl", openSdlBackend},
#endif
        {"", nullptr},  // ends the list, and keeps it an array in a build without back ends
    };
    return {entries, std::size(entries) - 1};
}

}  // namespace graphics
