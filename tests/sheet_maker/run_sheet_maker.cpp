/*
 * Starts the sheet maker in a child process with pipes on its standard output and error, gathers
 * both texts, then turns the child's wait status into an exit code. The parent closes its own
 * write ends before it drains, because a pipe reports its end only when no writer is left.
 * Draining comes before waitpid, so a child with more output than a pipe holds cannot block while
 * the parent waits for it. If the pipes or the fork fail, the default result comes back, with exit
 * code -1.
 */
#include "run_sheet_maker.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

namespace sheettest {

namespace {

// Reads both pipes to their ends, whichever the child fills first.
void drain(int outPipe, int errPipe, std::string& out, std::string& err)
{
    std::array<pollfd, 2> pipes{pollfd{outPipe, POLLIN, 0}, pollfd{errPipe, POLLIN, 0}};
    std::array<std::string*, 2> into{&out, &err};
    int open = 0;
    for (const pollfd& pipe : pipes) {
        open += pipe.fd >= 0 ? 1 : 0;
    }
    std::array<char, 65536> buffer{};
    while (open > 0) {
        if (poll(pipes.data(), pipes.size(), -1) < 0) {
            return;
        }
        for (std::size_t i = 0; i < pipes.size(); ++i) {
            // poll ignores a negative descriptor, so a closed pipe, or one whose reader was
            // dropped before the run, is passed over here too.
            if (pipes[i].fd < 0 || pipes[i].revents == 0) {
                continue;
            }
            const ssize_t got = read(pipes[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                into[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else {
                close(pipes[i].fd);
                pipes[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

RunResult runSheetMaker(const std::vector<std::string>& arguments, const RunOptions& options)
{
    std::vector<std::string> line{SHEET_MAKER_BINARY};
    // Empty for the Linux binary, which runs by itself.
    if (const char* const launcher = SHEET_MAKER_LAUNCHER; *launcher != '\0') {
        line.insert(line.begin(), launcher);
    }
    line.insert(line.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(line.size() + 1);
    for (std::string& argument : line) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    RunResult result;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        return result;
    }
    // The read end goes before the fork, so neither process holds it and the child's writes find
    // no reader.
    if (options.readerGone) {
        close(outPipe[0]);
        outPipe[0] = -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        int output = outPipe[1];
        if (options.standardOutput) {
            output = open(options.standardOutput->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        dup2(output, STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (options.fileSizeLimit) {
            const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit),
                               static_cast<rlim_t>(*options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (child < 0) {
        if (outPipe[0] >= 0) {
            close(outPipe[0]);
        }
        close(errPipe[0]);
        return result;
    }
    drain(outPipe[0], errPipe[0], result.out, result.err);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1; a failed execv shows as 127.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace sheettest
