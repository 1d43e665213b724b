// The platform layer in a browser, built with Emscripten. Files are those
// the page put into the program's file system before it started (the sheet
// it fetched, or the one the user chose); the page is the process, so there
// are no signals, and the program's end is the runtime's exit, which the
// page hears of with its status.
#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace graphics::platform {

namespace {

// clang-format off
// The name the page gave the program (Module.thisProgram), as argument 0.
EM_JS(int, gridviewWebInvokedName, (char* buffer, int size), {
    return stringToUTF8(thisProgram, buffer, size);
});
// clang-format on

}  // namespace

FileHandle openFile(std::string_view path)
{
    std::string name(path);
    if (name.empty() || name.find('\0') != std::string::npos) return noFile;
    int file = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return noFile;
    struct stat info {};
    if (fstat(file, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(file);
        return noFile;
    }
    return file;
}

void closeFile(FileHandle file)
{
    if (file != noFile) close(static_cast<int>(file));
}

std::size_t readFileAt(FileHandle file, std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n =
            pread(static_cast<int>(file), bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    std::memset(bytes.data() + got, 0, bytes.size() - got);
    return got;
}

std::size_t readFile(FileHandle file, std::span<std::uint8_t> bytes)
{
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(static_cast<int>(file), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::int64_t regularFileSize(FileHandle file)
{
    struct stat info {};
    if (fstat(static_cast<int>(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
}

// Memory grows as a whole in WebAssembly; there are no pages to map.
void* allocateLarge(std::size_t bytes) { return bytes == 0 ? nullptr : std::calloc(bytes, 1); }

void releaseLarge(void* memory, std::size_t /*bytes*/) { std::free(memory); }

std::vector<std::string> programArguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}

std::string executablePath() { return {}; }

std::string invokedName()
{
    char name[256];
    int length = gridviewWebInvokedName(name, sizeof name);
    return std::string(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

// The page's close control goes to the screen's back end; nothing else can
// ask a page's program to close.
void watchCloseRequests(bool (*)(void*), void*) {}
void stopWatchingCloseRequests() {}

// Nothing here can hold the program's way out.
void endProcessWithin(int, int) {}

void endProcessNow(int status)
{
    flushOutput();
    _exit(status);
}

}  // namespace graphics::platform
