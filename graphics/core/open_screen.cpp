// openScreen on its own: it consults the build's table of back ends, so it
// is built into the library that holds them, and a program that opens its
// screen through openScreenWith (the sheet maker, tests, fuzzers) links none.
#include <cstdio>
#include <cstdlib>

#include "core/screen.h"
#include "program.h"

namespace graphics {

namespace {

bool inWaylandSession()
{
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* socket = std::getenv("WAYLAND_SOCKET");
    return (display && *display) || (socket && *socket);
}

}  // namespace

void openScreen(int width, int height)
{
    const char* requested = std::getenv("GRIDVIEW_BACKEND");
    const BackendChoice choice = chooseBackends(backendTable(), requested ? requested : "", inWaylandSession());
    if (!choice.problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", programName().c_str(), choice.problem.c_str());
        endProgram(1);
    }
    openScreenWith(choice.order, width, height, choice.whyNone);
}

}  // namespace graphics
