// The platform layer on Linux: POSIX calls, and Linux's own /proc/self.
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "platform/posix_signals.h"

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
// so the window is closed and the status is the usual one. A handler takes
// them on whichever thread they land, and does only what is safe there: it
// asks onClose whether a window will close, starts the deadline (a timer
// whose signal ends the process) and counts the request on an eventfd, which
// the window thread polls beside its connection and answers in plain thread
// context, where taking locks is safe. So no thread of its own waits for
// them, and a program blocked elsewhere (a silent server, a pipe that never
// ends) is still ended shortly after.
namespace {

constexpr int closeSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr long closeGraceNanoseconds = 50'000'000;
// The deadline's timer signals with this; a SIGALRM sent by anyone else acts
// as it did before.
constexpr int deadlineSignal = SIGALRM;

struct CloseWatch {
    bool watching = false;
    std::atomic<bool (*)(void*)> onClose{nullptr};
    std::atomic<void*> context{nullptr};
    struct sigaction closeActionsBefore[std::size(closeSignals)] = {};
    struct sigaction deadlineActionBefore = {};
    timer_t deadlineTimer{};
    bool hasTimer = false;
    std::atomic<bool> deadlineArmed{false};
    volatile std::sig_atomic_t deadlineStatus = 0;
};

CloseWatch closeWatch;

// The event of the requests, and how many handlers are in flight: the event
// is closed only once none can still write to its number.
std::atomic<int> closeEvent{-1};
std::atomic<int> closeHandlersRunning{0};

// Safe in a signal handler. The first deadline asked for is the one kept.
void armDeadline(int status, long nanoseconds)
{
    if (!closeWatch.hasTimer || closeWatch.deadlineArmed.exchange(true)) return;
    closeWatch.deadlineStatus = status;
    itimerspec when{};
    when.it_value.tv_sec = nanoseconds / 1'000'000'000;
    when.it_value.tv_nsec = nanoseconds % 1'000'000'000;
    timer_settime(closeWatch.deadlineTimer, 0, &when, nullptr);
}

extern "C" void onCloseSignal(int, siginfo_t*, void*)
{
    int savedErrno = errno;
    ++closeHandlersRunning;
    bool (*onClose)(void*) = closeWatch.onClose.load();
    if (!onClose || !onClose(closeWatch.context.load())) endProcessNow(0);
    armDeadline(0, closeGraceNanoseconds);
    std::uint64_t one = 1;
    if (int event = closeEvent.load(); event >= 0) {
        [[maybe_unused]] ssize_t written = write(event, &one, sizeof one);
    }
    --closeHandlersRunning;
    errno = savedErrno;
}

extern "C" void onDeadlineSignal(int signalNumber, siginfo_t* info, void* context)
{
    if (info && info->si_code == SI_TIMER) endProcessNow(closeWatch.deadlineStatus);
    const struct sigaction& before = closeWatch.deadlineActionBefore;
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        before.sa_sigaction(signalNumber, info, context);
    } else if (before.sa_handler == SIG_IGN) {
        return;
    } else if (before.sa_handler != SIG_DFL) {
        before.sa_handler(signalNumber);
    } else {
        raiseWithDefaultAction(signalNumber);
    }
}

}  // namespace

void watchCloseRequests(bool (*onClose)(void* context), void* context)
{
    if (closeWatch.watching) return;
    closeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    closeWatch.context = context;
    closeWatch.onClose = onClose;
    closeWatch.deadlineArmed = false;
    sigevent expiry{};
    expiry.sigev_notify = SIGEV_SIGNAL;
    expiry.sigev_signo = deadlineSignal;
    closeWatch.hasTimer = timer_create(CLOCK_MONOTONIC, &expiry, &closeWatch.deadlineTimer) == 0;

    struct sigaction action {};
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : closeSignals) sigaddset(&action.sa_mask, signalNumber);
    sigaddset(&action.sa_mask, deadlineSignal);
    action.sa_sigaction = onDeadlineSignal;
    sigaction(deadlineSignal, &action, &closeWatch.deadlineActionBefore);
    action.sa_sigaction = onCloseSignal;
    for (std::size_t i = 0; i < std::size(closeSignals); ++i)
        sigaction(closeSignals[i], &action, &closeWatch.closeActionsBefore[i]);
    closeWatch.watching = true;
}

void stopWatchingCloseRequests()
{
    if (!closeWatch.watching) return;
    const int event = closeEvent.exchange(-1);
    for (std::size_t i = 0; i < std::size(closeSignals); ++i)
        sigaction(closeSignals[i], &closeWatch.closeActionsBefore[i], nullptr);
    if (closeWatch.hasTimer) timer_delete(closeWatch.deadlineTimer);
    closeWatch.hasTimer = false;
    sigaction(deadlineSignal, &closeWatch.deadlineActionBefore, nullptr);
    closeWatch.onClose = nullptr;
    closeWatch.context = nullptr;
    closeWatch.watching = false;
    // A handler that took the event's number before it was taken away
    // writes to it before it is closed.
    while (closeHandlersRunning.load() != 0) sched_yield();
    if (event >= 0) close(event);
}

bool closeRequestsComeAsEvents() { return true; }

FileHandle closeRequestEvent() { return closeEvent.load(); }

void endProcessWithin(int status, int milliseconds)
{
    armDeadline(status, static_cast<long>(milliseconds) * 1'000'000);
}

void endProcessNow(int status)
{
    restoreConsole();
    _exit(status);
}

}  // namespace graphics::platform
