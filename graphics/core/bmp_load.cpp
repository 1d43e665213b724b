#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "bmp_decode.h"
#include "large_buffer.h"
#include "screen.h"

namespace graphics {

namespace {

using FileBytes = std::vector<std::uint8_t, LargeAllocator<std::uint8_t>>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0) close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// Appends up to count bytes; stops early at end of file or on an error.
void readUpTo(int fd, FileBytes& bytes, std::uint64_t count)
{
    constexpr std::size_t chunk = 1 << 20;
    while (count > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk));
        std::size_t old = bytes.size();
        bytes.resize(old + want);
        ssize_t got = read(fd, bytes.data() + old, want);
        bool interrupted = got < 0 && errno == EINTR;
        bytes.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (interrupted) continue;
        if (got <= 0) return;
        count -= static_cast<std::uint64_t>(got);
    }
}

// Reads the headers first and then no more than the picture they describe
// needs, so a device, a pipe or a huge file claiming a small picture costs
// only that picture.
FileBytes readBmpFile(const std::string& path)
{
    FileBytes bytes;
    // Like the viewer's own open: a pipe without a writer must not block here.
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return bytes;
    fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);

    readUpTo(file.get(), bytes, bmpHeadBytes);
    std::uint64_t needed = bmpBytesNeeded(bytes);
    if (needed <= bytes.size()) return bytes;
    if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(needed, info.st_size)));
    readUpTo(file.get(), bytes, needed - bytes.size());
    return bytes;
}

}  // namespace

void loadBmp(std::string_view path, Image* image)
{
    Screen* screen = activeScreen();
    if (!image && !screen) return;
    FileBytes bytes = readBmpFile(std::string(path));
    if (image) {
        decodeBmp(bytes, targetOf(*image));
        return;
    }
    // Onto the screen the picture goes as it is, magenta included; the
    // screen keeps only the low 24 bits of every pixel.
    paintRows(*screen, 0, screen->height, [&](Pixel* pixels) {
        decodeBmp(bytes, {pixels, screen->width, screen->height, screen->width});
        for (Pixel* p = pixels; p != pixels + screen->pixels.size(); ++p) *p &= rgbMask;
    });
}

}  // namespace graphics
