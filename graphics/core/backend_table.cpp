#include "backend.h"

namespace graphics {

std::span<const BackendEntry> backendTable()
{
    static const BackendEntry entries[] = {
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
