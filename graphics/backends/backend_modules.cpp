// SDL2 and the forty-odd libraries beneath it (sound, D-Bus, Wayland, input
// methods), and to a lesser degree libwayland, xkbcommon and libdecor, take
// time and memory to load at every start, while the X11 back end, tried
// first, usually opens. So those back ends live in modules of their own,
// gridview-wayland.so and gridview-sdl.so, loaded only when their turn in
// the table comes.
//
// A module is looked for beside the executable (a build tree) and in the
// program's library folder relative to it (an install), never on a search
// path another user could put a library on.
#include <dlfcn.h>

#include <string>

#include "core/backend.h"
#include "platform/platform.h"

#ifndef GRIDVIEW_MODULE_DIR_FROM_BINDIR
#define GRIDVIEW_MODULE_DIR_FROM_BINDIR "../lib/gridview"
#endif

namespace graphics {

namespace {

std::unique_ptr<Backend> openModuleBackend(Frame& frame, const std::string& file, const char* entryName,
                                           const char* backendName)
{
    std::string folder = platform::executablePath();
    folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    const std::string candidates[] = {
        folder + "/" + file,
        folder + "/" GRIDVIEW_MODULE_DIR_FROM_BINDIR "/" + file,
    };
    for (const std::string& path : candidates) {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) continue;
        // The module stays loaded for the program's life: its libraries keep
        // threads and handlers of their own until the process ends.
        auto open = reinterpret_cast<ModuleEntry>(dlsym(module, entryName));
        return open ? std::unique_ptr<Backend>(open(frame)) : nullptr;
    }
    frame.explainNoWindow(std::string(backendName) + ": module " + file + " not found beside the program");
    return nullptr;
}

}  // namespace

std::unique_ptr<Backend> openWaylandBackend(Frame& frame)
{
    return openModuleBackend(frame, "gridview-wayland.so", waylandModuleEntryName, "wayland");
}

std::unique_ptr<Backend> openSdlBackend(Frame& frame)
{
    return openModuleBackend(frame, "gridview-sdl.so", sdlModuleEntryName, "sdl");
}

}  // namespace graphics
