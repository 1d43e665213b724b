#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "bmp_decode.h"
#include "screen.h"

namespace graphics {

namespace {

// What the load holds of the file at a time, beside one row in the decoder.
constexpr std::size_t chunkBytes = std::size_t{1} << 20;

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

// Reads up to count bytes into to; fewer only at end of file or on an error.
std::size_t readUpTo(int fd, std::uint8_t* to, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = read(fd, to + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Decodes the file into target as it reads it, a chunk at a time: the headers
// first, then no more than the picture they describe needs and the target
// takes, so a device, a pipe or a huge file costs a chunk and the rows
// written. Throws std::bad_alloc, before anything is written, when the
// buffers cannot be had.
class StreamedLoad {
public:
    explicit StreamedLoad(std::string_view path) : file(openForReading(path))
    {
        if (file.get() < 0) return;
        chunk = LargeArray<std::uint8_t>(chunkBytes);
        headBytes = readUpTo(file.get(), chunk.data(), bmpHeadBytes);
        layout = readBmpLayout({chunk.data(), headBytes});
    }

    bool isBmp() const { return layout.has_value(); }

    void decodeInto(PixelTarget target)
    {
        BmpDecoder decoder(*layout, target);
        decoder.feed({chunk.data(), headBytes});
        const std::uint64_t needed = bmpBytesNeeded(*layout);
        std::uint64_t left = needed > headBytes ? needed - headBytes : 0;
        while (left > 0 && decoder.wantsMore()) {
            const std::size_t got =
                readUpTo(file.get(), chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkBytes)));
            if (got == 0) break;
            decoder.feed({chunk.data(), got});
            left -= got;
        }
    }

private:
    FileDescriptor file;
    LargeArray<std::uint8_t> chunk;
    std::size_t headBytes = 0;
    std::optional<BmpLayout> layout;
};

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
    // Out of memory, the load leaves its target as it was.
    try {
        StreamedLoad load(path);
        if (!load.isBmp()) return;
        if (image) {
            load.decodeInto(targetOf(*image));
            return;
        }
        // Onto the screen the picture goes as it is, magenta included; the
        // screen keeps only the low 24 bits of every pixel. It is decoded
        // into a copy, so reading the file never holds the screen's lock.
        LargeArray<Pixel> copy(screen->pixels.size());
        paintRows(*screen, 0, 0, [&](const Pixel* pixels) { std::copy_n(pixels, copy.size(), copy.data()); });
        load.decodeInto({copy.data(), screen->width, screen->height, screen->width});
        paintRows(*screen, 0, screen->height, [&](Pixel* pixels) {
            std::transform(copy.data(), copy.data() + copy.size(), pixels, [](Pixel p) { return p & rgbMask; });
        });
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace graphics
