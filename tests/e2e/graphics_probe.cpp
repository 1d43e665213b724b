// A tiny program on the graphics layer alone, for the end-to-end tests:
//   graphics_probe print TEXT      prints TEXT into the window, waits for a key
//   graphics_probe late-rectangle  draws a rectangle a while after opening,
//                                  says "drawn <CLOCK_MONOTONIC ns>" on
//                                  standard output, waits
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "core/image.h"
#include "graphics.h"
#include "program.h"

namespace {

void drawRectangleLate()
{
    // Long enough that the window has shown its first, black, picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    graphics::Image* image = graphics::createImage(100, 50);
    for (int y = 0; image && y < image->height; ++y) std::fill_n(image->row(y), image->width, 0xFFFF8000);
    graphics::copyKeyed(image, 0, 0, 99, 49, 200, 150);
    // Not printLine: with the screen open that would draw into the window.
    // The time lets a benchmark tell how soon the window showed it.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char drawn[64];
    int length = std::snprintf(drawn, sizeof drawn, "drawn %lld\n",
                               static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, drawn, static_cast<std::size_t>(length));
    graphics::destroyImage(image);
}

}  // namespace

int main(int argc, char** argv)
{
    graphics::startProgram(argc, argv);
    const std::string_view mode = argc > 1 ? argv[1] : "";
    graphics::openScreen(640, 480);
    if (mode == "print" && argc > 2) graphics::printLine(argv[2]);
    if (mode == "late-rectangle") drawRectangleLate();
    graphics::waitKey();
    graphics::endProgram(0);
}
