// The platform layer in a browser, built with Emscripten. The program's
// files are those the page hands it before it starts (Module.gridviewFiles:
// a name and its bytes, the sheet it fetched or the one the user chose), so
// a name opens exactly as given, and there is no file system beside them.
// The page is the process, so there are no signals, and the program's end
// is the runtime's exit, which the page hears of with its status.
#include <emscripten.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

// A page has no environment: nothing outside the program can set a
// variable for it. Emscripten's C library would make one up at the start
// (from the browser's language and the like, through JavaScript) for
// every program that reads a variable, before main, on the way to the
// first frame; this program would only find none of its own in it.
extern "C" char* getenv(const char* /*name*/) { return nullptr; }

namespace graphics::platform {

namespace {

// clang-format off
// The name the page gave the program (Module.thisProgram), as argument 0.
EM_JS(int, gridviewWebInvokedName, (char* buffer, int size), {
    return stringToUTF8(thisProgram, buffer, size);
});

// A handle (1 on) for the page's file of that name, or 0.
EM_JS(int, gridviewWebOpenFile, (const char* name, int length), {
    const files = Module['gridviewFiles'] || {};
    const key = UTF8ArrayToString(HEAPU8, name, length);
    if (!Object.prototype.hasOwnProperty.call(files, key) || !(files[key] instanceof Uint8Array)) return 0;
    Module['gridviewOpenFiles'] = Module['gridviewOpenFiles'] || [null];
    Module['gridviewOpenFiles'].push({bytes: files[key], position: 0});
    return Module['gridviewOpenFiles'].length - 1;
});

EM_JS(void, gridviewWebCloseFile, (int handle), {
    Module['gridviewOpenFiles'][handle] = null;
});

// Copies up to size bytes from offset, or from where the last read ended
// when offset is negative; gives how many.
EM_JS(double, gridviewWebReadFile, (int handle, double offset, std::uint8_t* into, double size), {
    const file = Module['gridviewOpenFiles'][handle];
    const from = offset < 0 ? file.position : Math.min(offset, file.bytes.length);
    const part = file.bytes.subarray(from, Math.min(file.bytes.length, from + size));
    HEAPU8.set(part, into);
    if (offset < 0) file.position = from + part.length;
    return part.length;
});

EM_JS(double, gridviewWebFileSize, (int handle), {
    return Module['gridviewOpenFiles'][handle].bytes.length;
});
// clang-format on

}  // namespace

// A page's program has its standard streams, and no signals to ward off.
void startProcess() {}

// The only way a name fails is not to be one of the page's files.
FileHandle openFile(std::string_view path, std::string* failure)
{
    int handle =
        path.find('\0') == std::string_view::npos ? gridviewWebOpenFile(path.data(), static_cast<int>(path.size())) : 0;
    if (handle > 0) return handle;
    if (failure) *failure = "the page has no file of that name";
    return noFile;
}

void closeFile(FileHandle file)
{
    if (file != noFile) gridviewWebCloseFile(static_cast<int>(file));
}

std::size_t readFileAt(FileHandle file, std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    std::size_t got = 0;
    if (file != noFile)
        got = static_cast<std::size_t>(gridviewWebReadFile(static_cast<int>(file), static_cast<double>(offset),
                                                           bytes.data(), static_cast<double>(bytes.size())));
    std::memset(bytes.data() + got, 0, bytes.size() - got);
    return got;
}

std::size_t readFile(FileHandle file, std::span<std::uint8_t> bytes)
{
    if (file == noFile) return 0;
    return static_cast<std::size_t>(
        gridviewWebReadFile(static_cast<int>(file), -1, bytes.data(), static_cast<double>(bytes.size())));
}

std::int64_t regularFileSize(FileHandle file)
{
    return file == noFile ? -1 : static_cast<std::int64_t>(gridviewWebFileSize(static_cast<int>(file)));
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
bool closeRequestsComeAsEvents() { return false; }
FileHandle closeRequestEvent() { return noFile; }

// Nothing here can hold the program's way out.
void endProcessWithin(int, int) {}

void endProcessNow(int status)
{
    flushOutput();
    _exit(status);
}

}  // namespace graphics::platform
