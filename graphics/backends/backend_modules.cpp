// SDL2 and the forty-odd libraries beneath it (sound, D-Bus, Wayland, input
// methods), and to a lesser degree libX11 and the five beneath it,
// libwayland, xkbcommon and libdecor, take time and memory to load at every
// start, while usually one back end opens. So the back ends live in modules
// of their own, gridview-x11.so, gridview-wayland.so and gridview-sdl.so,
// loaded only when their turn in the table comes.
//
// A module is looked for beside the executable (a build tree) and in the
// program's library folder relative to it (an install), never on a search
// path another user could put a library on.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/module_file.h"
#include "core/backend.h"
#include "platform/platform.h"

#ifndef GRIDVIEW_MODULE_DIR_FROM_BINDIR
#define GRIDVIEW_MODULE_DIR_FROM_BINDIR "../lib/gridview"
#endif

namespace graphics {

namespace {

// Why the module's file cannot be loaded, or empty. Read through the
// platform layer, which opens a FIFO or a device without waiting.
std::string problemWith(platform::FileHandle file)
{
    const std::int64_t size = platform::regularFileSize(file);
    if (size < 0) return "is not a regular file";
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), moduleHeadBytes));
    if (!head.empty()) head.resize(platform::readFileAt(file, 0, head));
    return moduleFileProblem(head, static_cast<std::uint64_t>(size), programElfHeader());
}

// The first of the module's places that holds a file is the one loaded; a
// module that is there but broken is said to be so, each fault by its own
// reason, and is never handed to the loader when it could fault in it.
std::unique_ptr<Backend> openModuleBackend(Frame& frame, const std::string& file, const char* entryName,
                                           const char* backendName)
{
    std::string folder = platform::executablePath();
    folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    const std::string candidates[] = {
        folder + "/" + file,
        folder + "/" GRIDVIEW_MODULE_DIR_FROM_BINDIR "/" + file,
    };
    const std::string name = std::string(backendName) + ": module ";
    for (const std::string& path : candidates) {
        platform::FileHandle opened = platform::openFile(path);
        if (opened == platform::noFile) continue;
        const std::string problem = problemWith(opened);
        platform::closeFile(opened);
        if (!problem.empty()) {
            frame.explainNoWindow(name + path + " " + problem);
            return nullptr;
        }
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::string why = dlerror() ?: "no reason given";
            if (why.starts_with(path + ": ")) why.erase(0, path.size() + 2);
            frame.explainNoWindow(name + path + " cannot be loaded: " + why);
            return nullptr;
        }
        // The module stays loaded for the program's life: its libraries keep
        // threads and handlers of their own until the process ends.
        auto open = reinterpret_cast<ModuleEntry>(dlsym(module, entryName));
        if (!open) {
            frame.explainNoWindow(name + path + " has no entry point " + entryName);
            return nullptr;
        }
        return std::unique_ptr<Backend>(open(frame));
    }
    frame.explainNoWindow(name + file + " not found beside the program");
    return nullptr;
}

}  // namespace

// Without DISPLAY there is no X server to try, and libX11 is not loaded.
std::unique_ptr<Backend> openX11Backend(Frame& frame)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        frame.explainNoWindow("x11: DISPLAY is not set");
        return nullptr;
    }
    return openModuleBackend(frame, "gridview-x11.so", x11ModuleEntryName, "x11");
}

std::unique_ptr<Backend> openWaylandBackend(Frame& frame)
{
    return openModuleBackend(frame, "gridview-wayland.so", waylandModuleEntryName, "wayland");
}

std::unique_ptr<Backend> openSdlBackend(Frame& frame)
{
    return openModuleBackend(frame, "gridview-sdl.so", sdlModuleEntryName, "sdl");
}

}  // namespace graphics
