/*
 * Finds the running program's path through /proc and cuts the window title from its last
 * component.
 */
#include <limits.h>
#include <unistd.h>

#include <string>

#include "backend.h"

namespace graphics {

std::string executablePath()
{
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::string windowTitle()
{
    std::string name = executablePath();
    if (name.empty()) return "gridview";
    if (std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    // Only the last extension goes, and a leading dot stays: demo.v2.bin gives demo.v2, .demo
    // stays .demo.
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace graphics
