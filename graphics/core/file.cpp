/*
 * Forwards file access to the platform layer through one handle, held from constructor to
 * destructor; an unopened file reads as 0 bytes.
 */
#include <algorithm>

#include "graphics.h"
#include "platform/platform.h"

namespace graphics {

// failure must be declared before handle, whose initialiser already passes its address to
// openFile.
File::File(std::string_view path) : handle(platform::openFile(path, &failure)) {}

File::~File() { platform::closeFile(handle); }

bool File::isOpen() const { return handle != platform::noFile; }

const std::string& File::failureReason() const { return failure; }

std::size_t File::readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const
{
    if (isOpen()) return platform::readFileAt(handle, offset, bytes);
    // Without an open file the whole buffer is zeroed; readNext leaves it untouched.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    return 0;
}

std::size_t File::readNext(std::span<std::uint8_t> bytes) const
{
    return isOpen() ? platform::readFile(handle, bytes) : 0;
}

std::int64_t File::regularSize() const { return isOpen() ? platform::regularFileSize(handle) : -1; }

std::vector<std::string> programArguments(int argc, char** argv) { return platform::programArguments(argc, argv); }

}  // namespace graphics
