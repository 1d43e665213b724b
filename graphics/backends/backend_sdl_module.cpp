// SDL2 and the forty-odd libraries beneath it (sound, D-Bus, Wayland, input
// methods) take milliseconds and megabytes to load, and the X11 back end,
// tried first, usually opens. So the SDL back end lives in a module of its
// own, gridview-sdl.so, loaded only when its turn in the table comes.
//
// The module is looked for beside the executable (a build tree) and in the
// program's library folder relative to it (an install), never on a search
// path another user could put a library on.
#include <dlfcn.h>

#include <string>

#include "backend.h"
#include "platform.h"

#ifndef GRIDVIEW_MODULE_DIR_FROM_BINDIR
#define GRIDVIEW_MODULE_DIR_FROM_BINDIR "../lib/gridview"
#endif

namespace graphics {

std::unique_ptr<Backend> openSdlBackend(Frame& frame)
{
    std::string folder = platform::executablePath();
    folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    const std::string candidates[] = {
        folder + "/gridview-sdl.so",
        folder + "/" GRIDVIEW_MODULE_DIR_FROM_BINDIR "/gridview-sdl.so",
    };
    for (const std::string& path : candidates) {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) continue;
        // The module stays loaded for the program's life: SDL keeps threads
        // and handlers of its own until the process ends.
        auto open = reinterpret_cast<SdlModuleEntry>(dlsym(module, sdlModuleEntryName));
        return open ? std::unique_ptr<Backend>(open(frame)) : nullptr;
    }
    frame.explainNoWindow("sdl: module gridview-sdl.so not found beside the program");
    return nullptr;
}

}  // namespace graphics
