// The program's side of the graphics layer: how it starts, the files it
// reads, and how it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace graphics {

// Call first thing in main. Readies the process (standard streams that were
// closed are opened on the null device, so no file takes their numbers; a
// failure nothing handles, such as memory running out, ends the program
// with one line naming it and status 1) and gives the program's arguments
// as the user typed them, argument 0 first, in UTF-8. On Windows they come
// from the wide command line, so a name outside the ANSI code page survives.
std::vector<std::string> startProgram(int argc, char** argv);

// The running program's name, without folder and extension, for its
// messages and its window's title.
const std::string& programName();

// A file opened for binary reading, as loadBmp opens it, and closed when the
// File goes: read-only, never created. A missing file, a directory, one that
// may not be read and an invalid name give a File that is not open. A named
// pipe opens without waiting for a writer.
class File {
public:
    explicit File(std::string_view path);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const;

    // Why the file is not open, in the system's own words ("No such file or
    // directory"); empty when it is open.
    const std::string& failureReason() const;

    // Reads bytes.size() bytes at offset. Bytes past the end of the file, or
    // of a file that is not open or cannot be read at an offset (a pipe),
    // read as zero. Gives how many were really read.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const;

    // Reads on from where the last read ended, up to bytes.size(); gives how
    // many were read, fewer only at the end of the file or on an error.
    std::size_t readNext(std::span<std::uint8_t> bytes) const;

    // The size of a regular file, or -1 (a pipe, a device, not open).
    std::int64_t regularSize() const;

private:
    std::string failure;
    std::intptr_t handle;
};

// Tells whoever started the program of a failure the window may not show
// for long, as it closes with the program: line goes to standard error. A
// program without a console (Windows' gridvieww.exe) shows line, and details
// below it, in a message box instead, owned by the window when one is open,
// and returns once the user has dismissed it.
void reportFailure(std::string_view line, std::string_view details);

// Closes the screen, if open, which removes the window, then ends the
// process with the given status.
[[noreturn]] void endProgram(int status);

}  // namespace graphics
