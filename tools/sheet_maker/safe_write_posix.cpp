/*
 * Sends bytes down one of three paths: to the standard output descriptor, in place into a device
 * or pipe, or into a temporary file renamed over the target. writeOutput tests for standard output
 * first, then follows links, then looks at the file type, and the three paths share one write
 * loop. Failures come back as text and success as an empty string, so errno has to be read before
 * another call changes it.
 */
#include "safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace sheetmaker {

namespace {

std::string systemError() { return std::strerror(errno); }

// Every byte, or the reason it stopped.
std::string writeAll(int file, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(file, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? systemError() : "nothing more could be written";
        }
        // A write may take fewer bytes than offered: if 4 of 10 go out, the next turn offers the
        // remaining 6.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return "";
}

// The file a chain of links finally names, whether it exists or not, so
// the file is replaced (or made) where the link points and the link is
// kept. A link's relative target is taken from the link's own folder.
// Gives "" with errno set for a loop or a link that cannot be read.
std::string followLinks(std::string path)
{
    constexpr int mostLinks = 40;  // as many as the kernel follows
    // The extra turn looks at what the 40th link names; if that is a link too, the loop runs out
    // and reports ELOOP.
    for (int followed = 0; followed <= mostLinks; ++followed) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return "";
        }
        // readlink adds no terminator, so its length alone marks the end of the name.
        target.resize(static_cast<std::size_t>(length));
        const auto slash = path.find_last_of('/');
        if (!target.starts_with('/') && slash != std::string::npos) {
            // For /a/b/link pointing to ../c this gives /a/b/../c.
            target = path.substr(0, slash + 1) + target;
        }
        path = target;
    }
    errno = ELOOP;
    return "";
}

// The mode the file would get if created anew: 0666 less the umask.
mode_t newFileMode()
{
    // The mask can be read only by setting it, so the second call puts it back; a mask of 022
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string replaceThroughTemporary(const std::string& target, std::span<const std::uint8_t> bytes)
{
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Rename works only within one file system, hence the target's own folder. For out/x.bmp the
    // pattern is out/.x.bmp.XXXXXX, and mkostemp writes the name it chose into this string.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int file = mkostemp(temporary.data(), O_CLOEXEC);
    if (file < 0) {
        return "cannot make a temporary file in '" + folder + "': " + systemError();
    }
    struct stat old {};
    // mkostemp makes the file with mode 0600, so the wanted mode has to be set before the rename.
    const mode_t mode = stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : newFileMode();
    std::string failure = writeAll(file, bytes);
    if (failure.empty() && fchmod(file, mode) != 0) {
        failure = systemError();
    }
    // Synced before the rename, or a crash could leave the target's name on data that never
    // reached the disk.
    if (failure.empty() && fsync(file) != 0) {
        failure = systemError();
    }
    // The descriptor is closed even after a failure, but the first error is the one kept.
    if (close(file) != 0 && failure.empty()) {
        failure = systemError();
    }
    if (failure.empty() && rename(temporary.c_str(), target.c_str()) != 0) {
        failure = systemError();
    }
    if (!failure.empty()) {
        unlink(temporary.c_str());
    }
    return failure;
}

std::string writeInPlace(const std::string& target, std::span<const std::uint8_t> bytes)
{
    // Without O_CREAT nothing new is made here, and O_NOCTTY stops a terminal from becoming the
    // controlling one.
    const int file = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (file < 0) {
        return systemError();
    }
    std::string failure = writeAll(file, bytes);
    if (close(file) != 0 && failure.empty()) {
        failure = systemError();
    }
    return failure;
}

}  // namespace

bool isStandardOutput(const std::string& path)
{
    if (path == "-") {
        return true;
    }
    struct stat output {};
    struct stat named {};
    // Device and inode number must both match, since inode numbers repeat across file systems.
    return fstat(STDOUT_FILENO, &output) == 0 && stat(path.c_str(), &named) == 0 && output.st_dev == named.st_dev &&
           output.st_ino == named.st_ino;
}

bool sameFile(const std::string& first, const std::string& second)
{
    struct stat one {};
    struct stat other {};
    return stat(first.c_str(), &one) == 0 && stat(second.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

std::string writeOutput(const std::string& path, std::span<const std::uint8_t> bytes)
{
    if (isStandardOutput(path)) {
        return writeAll(STDOUT_FILENO, bytes);
    }
    const std::string target = followLinks(path);
    if (target.empty()) {
        return systemError();
    }
    struct stat info {};
    // A target that cannot be looked at, such as one not yet made, goes on to the temporary file.
    if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? std::string(std::strerror(EISDIR)) : writeInPlace(target, bytes);
    }
    return replaceThroughTemporary(target, bytes);
}

// Holds only straight after the failed call, before anything else sets errno.
bool readerHasGone() { return errno == EPIPE; }

}  // namespace sheetmaker
