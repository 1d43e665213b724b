/*
 * Starts a program with posix_spawn, then tracks it through two descriptors: a pidfd that signals
 * its end and a memory file that collects its standard error. The constructor sets up both. After
 * that, running() and waitForEnd() reap the child and store its decoded status in end, which stops
 * later calls from waiting on a pid that is already reaped. The destructor goes through the same
 * two methods, so the child is still reaped through them.
 */
#include "launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "x_harness.h"

namespace bench {

namespace {

// The pointers borrow from strings, which must outlive them unchanged. The closing null is how
// exec finds the end of the list.
std::vector<char*> cStrings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Exit status 3 gives {true, 3}; death by SIGKILL gives {false, 9}.
Ended decode(int waitStatus)
{
    if (WIFEXITED(waitStatus)) return {true, WEXITSTATUS(waitStatus)};
    return {false, WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0};
}

}  // namespace

Launched::Launched(const std::string& program, const std::vector<std::string>& argv,
                   const std::vector<std::string>& env)
{
    // Built before the spawn, so the time between the caller's clock and the
    // exec is the spawn alone.
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = env;
    auto argPointers = cStrings(args);
    auto envPointers = cStrings(environment);
    errorFd = memfd_create("launched-stderr", MFD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    // Must follow the dup2, since it closes errorFd's number in the child too.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The bench's own signal mask and handlers are none of the program's business.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Exec resets handlers by itself, but ignored signals would stay ignored.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // On failure childPid stays -1, so started() and running() are both false.
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argPointers.data(), envPointers.data()) == 0) {
        childPid = pid;
        // Not reaped yet, so the pid still names this child even if it has ended.
        endFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

Launched::~Launched()
{
    if (running()) {
        kill(childPid, SIGKILL);
        waitForEnd(std::chrono::seconds(5));
    }
    if (endFd >= 0) close(endFd);
    if (errorFd >= 0) close(errorFd);
}

bool Launched::running()
{
    if (childPid <= 0 || end) return false;
    int waitStatus = 0;
    if (waitpid(childPid, &waitStatus, WNOHANG) != childPid) return true;
    end = decode(waitStatus);
    return false;
}

// A child that never started also gives nullopt. With a zero timeout this only checks.
std::optional<Ended> Launched::waitForEnd(std::chrono::milliseconds timeout)
{
    if (!running()) return end;
    pollfd ended{endFd, POLLIN, 0};
    if (endFd < 0 || poll(&ended, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    int waitStatus = 0;
    // The readable pidfd means the child has ended, so this wait doesn't block.
    if (waitpid(childPid, &waitStatus, 0) == childPid) end = decode(waitStatus);
    return end;
}

std::string Launched::standardError() const
{
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        // The child's standard error shares this file's offset, so a plain read would move where
        // it writes next; pread leaves the offset alone.
        ssize_t got = errorFd < 0 ? 0 : pread(errorFd, buffer, sizeof buffer, offset);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return text;
}

std::optional<long long> Launched::cpuTicks() const { return xharness::processCpuTicks(childPid); }

std::string describe(const std::optional<Ended>& end)
{
    if (!end) return "still running";
    return end->exited ? "exit status " + std::to_string(end->code) : "signal " + std::to_string(end->code);
}

}  // namespace bench
