// The whole way a sheet takes: the header probe, image creation, the BMP
// load and the five lines of the page, on a screen in memory. The input is
// the sheet file's bytes, reached through a memory file by its path, as the
// viewer reaches a sheet on disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "backends/backend_memory.h"
#include "core/image.h"
#include "grid_font.h"
#include "specimen_page.h"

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
    {
        const GridFont font(path);
        drawSpecimenPage(font, path);
    }
    close(file);
    return 0;
}
