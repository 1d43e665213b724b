// Whether libdecor has a plugin to draw decorations with. Without one it
// draws nothing and says so on standard error at every start, so both
// Wayland paths (the native back end and SDL's driver) ask first and leave
// libdecor out when there is none.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef GRIDVIEW_LIBDECOR_PLUGIN_DIR
#define GRIDVIEW_LIBDECOR_PLUGIN_DIR "/usr/lib/libdecor/plugins-1"
#endif

namespace graphics {

inline bool libdecorHasPlugin()
{
    const char* folder = std::getenv("LIBDECOR_PLUGIN_DIR");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder ? folder : GRIDVIEW_LIBDECOR_PLUGIN_DIR, error))
        if (entry.path().extension() == ".so") return true;
    return false;
}

}  // namespace graphics
