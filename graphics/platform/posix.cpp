// The platform layer on Linux and other POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "platform.h"

namespace graphics::platform {

// A directory opens for reading on Linux but is no picture. A named pipe
// without a writer would block the open for as long as none comes, with no
// way to close the window meanwhile, so pipes open without waiting and then
// read as any file does.
FileHandle openFile(std::string_view path)
{
    std::string name(path);
    if (name.find('\0') != std::string::npos) return noFile;
    int file = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return noFile;
    struct stat info {};
    if (fstat(file, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(file);
        return noFile;
    }
    fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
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

// Each buffer gets a mapping of its own, aligned to 2 MiB and offered to
// transparent huge pages: the thousands of first-touch page faults of a
// large sheet become a handful, and freeing it is cheap.
namespace {
constexpr std::size_t hugePage = std::size_t{2} << 20;
std::size_t roundToHugePages(std::size_t bytes) { return (bytes + hugePage - 1) & ~(hugePage - 1); }
}  // namespace

void* allocateLarge(std::size_t bytes)
{
    if (bytes == 0 || bytes > static_cast<std::size_t>(-1) - 2 * hugePage) return nullptr;
    std::size_t span = roundToHugePages(bytes);
    void* mapped = mmap(nullptr, span + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    std::uintptr_t aligned = (start + hugePage - 1) & ~(hugePage - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    std::size_t tail = (start + span + hugePage) - (aligned + span);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + span), tail);
    madvise(reinterpret_cast<void*>(aligned), span, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void releaseLarge(void* memory, std::size_t bytes)
{
    if (memory) munmap(memory, roundToHugePages(bytes));
}

// The bytes main was given are the arguments.
std::vector<std::string> programArguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}

std::string executablePath()
{
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// Ctrl+C, a polite kill or a hang-up while the window is open end the wait as
// the close button does, so the window is closed and the status is the usual
// one. Those signals are blocked before any window thread starts, so every
// thread inherits the block and only the watcher receives them, in plain
// thread context where taking the frame's lock is safe.
namespace {

sigset_t closeSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

class CloseSignalWatcher {
public:
    ~CloseSignalWatcher() { release(); }

    void hold()
    {
        if (held) return;
        sigset_t set = closeSignals();
        pthread_sigmask(SIG_BLOCK, &set, &maskBefore);
        held = true;
    }

    void watch(void (*onClose)(void*), void* context)
    {
        if (!held || thread.joinable()) return;
        try {
            thread = std::thread([this, onClose, context] {
                sigset_t watched = closeSignals();
                for (;;) {
                    int received = 0;
                    if (sigwait(&watched, &received) != 0) continue;
                    if (stopping.load()) return;
                    onClose(context);
                }
            });
        } catch (const std::system_error&) {
            // Without a watcher the signals keep their usual effect.
            release();
        }
    }

    void release()
    {
        if (thread.joinable()) {
            stopping.store(true);
            // The watcher has SIGTERM blocked, so this only wakes its sigwait.
            pthread_kill(thread.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
            thread.join();
            stopping.store(false);
        }
        if (held) pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
        held = false;
    }

private:
    std::thread thread;
    std::atomic<bool> stopping{false};
    bool held = false;
    sigset_t maskBefore{};
};

CloseSignalWatcher closeSignalWatcher;

}  // namespace

void holdCloseRequests() { closeSignalWatcher.hold(); }

void watchCloseRequests(void (*onClose)(void* context), void* context) { closeSignalWatcher.watch(onClose, context); }

void releaseCloseRequests() { closeSignalWatcher.release(); }

}  // namespace graphics::platform
