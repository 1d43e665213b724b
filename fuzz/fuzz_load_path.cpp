// The whole way a sheet takes: the header probe, image creation, the BMP
// load and the five lines of the page, on a screen in memory. The input is
// the sheet file's bytes, reached through a memory file by its path, as the
// viewer reaches a sheet on disk. Each input draws the page twice: with the
// sheet left in its file and read where the page draws (the image's lazy
// area, taken here for every size), and read whole at the load; the two
// pages must be the same, pixel for pixel.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/backend_memory.h"
#include "core/bmp_load.h"
#include "core/image.h"
#include "grid_font.h"
#include "specimen_page.h"

namespace {

std::vector<graphics::Pixel> pageFor(graphics::MemoryScreen& memory, const std::string& path, std::uint64_t lazyAbove)
{
    memory.frame().paintRows(0, 480, [](graphics::Pixel* pixels) { std::fill(pixels, pixels + 640 * 480, 0x202020); });
    graphics::readLazilyAbove(lazyAbove);
    {
        const GridFont font(path);
        drawSpecimenPage(font, path);
    }
    return {memory.pixels().begin(), memory.pixels().end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static graphics::MemoryScreen memory;
    static bool ready = [] {
        graphics::limitImageBytes(64ULL << 20);
        return true;
    }();
    (void)ready;

    int file = memfd_create("sheet", MFD_CLOEXEC);
    if (file < 0) return 0;
    if (size > 0 && write(file, data, size) != static_cast<ssize_t>(size)) {
        close(file);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(file);
    const std::vector<graphics::Pixel> leftInFile = pageFor(memory, path, 0);
    const std::vector<graphics::Pixel> readWhole = pageFor(memory, path, ~std::uint64_t{0});
    if (leftInFile != readWhole) std::abort();
    close(file);
    return 0;
}
