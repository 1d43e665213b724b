// A program started for a measurement at the least cost to the measurer:
// posix_spawn (a vfork and an exec, no copy of the bench's own address
// space, which holds hundreds of megabytes of expected frames), a pidfd to
// learn of its end without polling, and its standard error kept in memory
// for a failure's report.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Ended {
    bool exited = false;  // by exit(); otherwise by a signal
    int code = 0;         // the exit code, or the signal
};

class Launched {
public:
    // argv includes argv[0]; env is the whole environment. Standard input
    // and output are /dev/null.
    Launched(const std::string& program, const std::vector<std::string>& argv, const std::vector<std::string>& env);
    ~Launched();  // kills the program if it still runs, and reaps it
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    bool started() const { return childPid > 0 && endFd >= 0; }
    pid_t pid() const { return childPid; }
    bool running();
    // Its end, or nullopt when it still runs at the deadline.
    std::optional<Ended> waitForEnd(std::chrono::milliseconds timeout);
    std::string standardError() const;

    // User plus system CPU time of all its threads so far, in clock ticks.
    std::optional<long long> cpuTicks() const;

private:
    pid_t childPid = -1;
    int endFd = -1;  // a pidfd, readable once the program has ended
    int errorFd = -1;
    std::optional<Ended> end;
};

std::string describe(const std::optional<Ended>& end);

}  // namespace bench
