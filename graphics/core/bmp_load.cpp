#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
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
FileBytes readBmpFile(std::string_view path, std::optional<BmpLayout>& layout)
{
    FileBytes bytes;
    FileDescriptor file(openForReading(path));
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0) return bytes;

    readUpTo(file.get(), bytes, bmpHeadBytes);
    layout = readBmpLayout(bytes);
    if (!layout) return bytes;
    std::uint64_t needed = bmpBytesNeeded(*layout);
    if (needed <= bytes.size()) return bytes;
    if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(needed, info.st_size)));
    readUpTo(file.get(), bytes, needed - bytes.size());
    return bytes;
}

}  // namespace

// A directory opens for reading on Linux but is no picture. A named pipe
// without a writer would block the open for as long as none comes, with no
// way to close the window meanwhile, so pipes open without waiting and then
// read as any file does.
int openForReading(std::string_view path)
{
    int file = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (file >= 0 && (fstat(file, &info) != 0 || S_ISDIR(info.st_mode))) {
        close(file);
        return -1;
    }
    if (file >= 0) fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
    return file;
}

void loadBmp(std::string_view path, Image* image)
{
    Screen* screen = activeScreen();
    if (!image && !screen) return;
    std::optional<BmpLayout> layout;
    FileBytes bytes = readBmpFile(path, layout);
    if (!layout) return;
    if (image) {
        decodeBmp(bytes, *layout, targetOf(*image));
        return;
    }
    // Onto the screen the picture goes as it is, magenta included; the
    // screen keeps only the low 24 bits of every pixel.
    paintRows(*screen, 0, screen->height, [&](Pixel* pixels) {
        decodeBmp(bytes, *layout, {pixels, screen->width, screen->height, screen->width});
        for (Pixel* p = pixels; p != pixels + screen->pixels.size(); ++p) *p &= rgbMask;
    });
}

}  // namespace graphics
