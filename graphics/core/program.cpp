#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "graphics.h"
#include "platform/platform.h"
#include "program.h"

namespace graphics {

namespace {

// The name the program was invoked by, without its folder and extension;
// the executable's own where that is not known.
std::string nameOfThisProgram()
{
    std::string name = platform::invokedName();
    if (name.empty()) name = platform::executablePath();
    if (std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? "gridview" : name;
}

// A failure nothing could handle, such as memory running out where the run
// cannot go on without it: one line, status 1, instead of an abort.
[[noreturn]] void endOnUnhandledFailure()
{
    const char* what = "an unexpected failure";
    try {
        if (std::exception_ptr failure = std::current_exception()) std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        what = "out of memory";
    } catch (...) {
    }
    std::fprintf(stderr, "%s: %s\n", programName().c_str(), what);
    platform::endProcessNow(1);
}

}  // namespace

std::vector<std::string> startProgram(int argc, char** argv)
{
    platform::startProcess();
    std::set_terminate(endOnUnhandledFailure);
    programName();
    return platform::programArguments(argc, argv);
}

const std::string& programName()
{
    static const std::string name = nameOfThisProgram();
    return name;
}

File::File(std::string_view path) : handle(platform::openFile(path, &failure)) {}

File::~File() { platform::closeFile(handle); }

bool File::isOpen() const { return handle != platform::noFile; }

const std::string& File::failureReason() const { return failure; }

std::size_t File::readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const
{
    if (isOpen()) return platform::readFileAt(handle, offset, bytes);
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    return 0;
}

std::size_t File::readNext(std::span<std::uint8_t> bytes) const
{
    return isOpen() ? platform::readFile(handle, bytes) : 0;
}

std::int64_t File::regularSize() const { return isOpen() ? platform::regularFileSize(handle) : -1; }

}  // namespace graphics
