/*
 * Lists the back ends in the order they are tried and opens the screen from that list, using only
 * its size.
 */
#include "backend.h"

namespace graphics {

std::span<const BackendEntry> backendTable()
{
    // Static, because the returned span points into it.
    static const BackendEntry entries[] = {
#ifndef GRIDVIEW_WITHOUT_X11_BACKEND
        {"x11", openX11Backend},
#endif
        {"sdl", openSdlBackend},
        {"console", openConsoleBackend},
    };
    return entries;
}

void openScreen(int width, int height, int /*bitsPerPixel*/, int /*pages*/, int /*flags*/, int /*refreshRate*/)
{
    openScreenWith(backendTable(), width, height);
}

}  // namespace graphics
