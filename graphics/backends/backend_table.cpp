#include <iterator>

#include "core/backend.h"
#include "core/screen.h"

namespace graphics {

#ifdef GRIDVIEW_HAS_WIN32
std::unique_ptr<Backend> openWin32Backend(Frame& frame);
#endif
#ifdef GRIDVIEW_HAS_WEB
std::unique_ptr<Backend> openWebBackend(Frame& frame);
#endif

std::span<const OpenBackend> backendTable()
{
    static constexpr OpenBackend entries[] = {
#ifdef GRIDVIEW_HAS_WIN32
        openWin32Backend,
#endif
#ifdef GRIDVIEW_HAS_WEB
        openWebBackend,
#endif
#ifdef GRIDVIEW_HAS_X11
        openX11Backend,
#endif
#ifdef GRIDVIEW_HAS_WAYLAND
        openWaylandBackend,
#endif
#ifdef GRIDVIEW_HAS_SDL
        openSdlBackend,
#endif
        nullptr,  // ends the list, and keeps it an array in a build without back ends
    };
    return {entries, std::size(entries) - 1};
}

void openScreen(int width, int height, int /*bitsPerPixel*/, int /*pages*/, int /*flags*/, int /*refreshRate*/)
{
    openScreenWith(backendTable(), width, height);
}

}  // namespace graphics
