// The platform layer on Linux: POSIX calls, and Linux's own /proc/self.
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace graphics::platform {

void startProcess()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// A directory opens for reading on Linux but is no picture. A named pipe
// without a writer would block the open for as long as none comes, with no
// way to close the window meanwhile, so pipes open without waiting and then
// read as any file does. A terminal given as the sheet never becomes the
// program's controlling terminal.
FileHandle openFile(std::string_view path, std::string* failure)
{
    auto fail = [&](int error) {
        if (failure) *failure = std::strerror(error);
        return noFile;
    };
    std::string name(path);
    if (name.find('\0') != std::string::npos) return fail(EINVAL);
    int file = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0) return fail(errno);
    struct stat info {};
    if (fstat(file, &info) != 0 || S_ISDIR(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        close(file);
        return fail(error);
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
    if (got < bytes.size()) std::memset(bytes.data() + got, 0, bytes.size() - got);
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

// Each buffer gets a mapping of its own, whose pages cost memory only once
// written and all go back at once when it is released. No huge pages: a
// 2 MiB page the kernel has not got free is made by compacting memory in the
// page fault, which took one 24 MB sheet from 4 ms to 50-90 ms in a run out
// of ten (and in some runs most of them), where small pages cost 13-19 ms
// every time; and a lazy area or a row mark written in one place would
// make a whole 2 MiB resident.
void* allocateLarge(std::size_t bytes)
{
    if (bytes == 0) return nullptr;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void releaseLarge(void* memory, std::size_t bytes)
{
    if (memory) munmap(memory, bytes);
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

std::string invokedName()
{
    // The first of the NUL-separated arguments the kernel keeps.
    FileHandle file = openFile("/proc/self/cmdline");
    if (file == noFile) return {};
    std::string name;
    std::uint8_t chunk[256];
    while (std::size_t got = readFile(file, chunk)) {
        auto* end = static_cast<std::uint8_t*>(std::memchr(chunk, 0, got));
        name.append(reinterpret_cast<const char*>(chunk), end ? static_cast<std::size_t>(end - chunk) : got);
        if (end) break;
    }
    closeFile(file);
    return name;
}

// Ctrl+C, a polite kill or a hang-up end the wait as the close button does,
// so the window is closed and the status is the usual one. Those signals are
// blocked before any other thread starts, so every thread inherits the block
// and only the watcher receives them, in plain thread context where taking
// locks is safe. A program blocked elsewhere (a silent server, a pipe that
// never ends) is ended by the watcher itself shortly after.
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

constexpr auto closeGrace = std::chrono::milliseconds(50);

class CloseSignalWatcher {
public:
    ~CloseSignalWatcher() { stop(); }

    void start(bool (*onClose)(void*), void* context)
    {
        if (thread.joinable()) return;
        sigset_t set = closeSignals();
        pthread_sigmask(SIG_BLOCK, &set, &maskBefore);
        try {
            thread = std::thread([this, onClose, context] { watch(onClose, context); });
        } catch (const std::system_error&) {
            // Without a watcher the signals keep their usual effect.
            pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
        }
    }

    void stop()
    {
        if (!thread.joinable()) return;
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        stateChanged.notify_all();
        poke();
        thread.join();
        stopping = false;
        deadline.reset();
        pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    }

    void endWithin(int status, std::chrono::milliseconds delay)
    {
        if (!thread.joinable()) return;
        {
            std::lock_guard guard(lock);
            if (deadline) return;
            deadline = std::chrono::steady_clock::now() + delay;
            deadlineStatus = status;
        }
        stateChanged.notify_all();
        poke();
    }

private:
    // Wakes the watcher's sigwait; it tells this from a real request by the
    // state it finds.
    void poke()
    {
        pthread_kill(thread.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    }

    void watch(bool (*onClose)(void*), void* context)
    {
        sigset_t watched = closeSignals();
        for (;;) {
            int received = 0;
            if (sigwait(&watched, &received) != 0) continue;
            // The deadline runs from the request, before onClose: a close
            // may have to wait for a window system that stopped answering.
            bool armed;
            {
                std::lock_guard guard(lock);
                if (stopping) return;
                armed = deadline.has_value();
                if (!armed) {
                    deadline = std::chrono::steady_clock::now() + closeGrace;
                    deadlineStatus = 0;
                }
            }
            if (!armed && !onClose(context)) endProcessNow(0);
            std::unique_lock guard(lock);
            // Only a stop ends the wait for the deadline early.
            if (!stateChanged.wait_until(guard, *deadline, [&] { return stopping; })) endProcessNow(deadlineStatus);
            return;
        }
    }

    std::thread thread;
    std::mutex lock;
    std::condition_variable stateChanged;
    bool stopping = false;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    int deadlineStatus = 0;
    sigset_t maskBefore{};
};

CloseSignalWatcher closeSignalWatcher;

}  // namespace

void watchCloseRequests(bool (*onClose)(void* context), void* context) { closeSignalWatcher.start(onClose, context); }

void stopWatchingCloseRequests() { closeSignalWatcher.stop(); }

void endProcessWithin(int status, int milliseconds)
{
    closeSignalWatcher.endWithin(status, std::chrono::milliseconds(milliseconds));
}

void endProcessNow(int status)
{
    restoreConsole();
    _exit(status);
}

}  // namespace graphics::platform
