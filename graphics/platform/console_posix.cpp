// Text output and the key wait of a run without a screen, on a POSIX
// terminal or whatever standard input and output are.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "keys/terminal_keys.h"
#include "platform/platform.h"

namespace graphics::platform {

namespace {

termios savedTerminal;
termios rawTerminal;
volatile std::sig_atomic_t terminalIsRaw = 0;

// Signals whose default ends the process: the terminal goes back to how the
// user had it first. The close requests are among them for a run without the
// watcher.
constexpr int endingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, SIGSEGV,
                                 SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP,   SIGSYS};
// Signals whose default stops the process: the terminal goes back while it
// is stopped and turns raw again when it goes on.
constexpr int stoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr std::size_t handledCount = std::size(endingSignals) + std::size(stoppingSignals);

extern "C" void restoreTerminalAndDie(int signalNumber)
{
    restoreConsole();
    std::signal(signalNumber, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    std::raise(signalNumber);
}

extern "C" void restoreTerminalAndStop(int signalNumber)
{
    int savedErrno = errno;
    bool wasRaw = terminalIsRaw != 0;
    restoreConsole();
    // Stopped as the user asked, with the terminal as it was; raw again
    // once the shell lets the program go on.
    std::signal(signalNumber, SIG_DFL);
    std::raise(SIGSTOP);
    std::signal(signalNumber, restoreTerminalAndStop);
    if (wasRaw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal);
        terminalIsRaw = 1;
    }
    errno = savedErrno;
}

class RawTerminal {
public:
    RawTerminal()
    {
        rawTerminal = savedTerminal;
        // ISIG off: Ctrl+C is a key like Ctrl with any other letter.
        rawTerminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
        rawTerminal.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
        rawTerminal.c_cc[VMIN] = 1;
        rawTerminal.c_cc[VTIME] = 0;

        struct sigaction ending {};
        ending.sa_handler = restoreTerminalAndDie;
        sigemptyset(&ending.sa_mask);
        struct sigaction stopping {};
        stopping.sa_handler = restoreTerminalAndStop;
        sigemptyset(&stopping.sa_mask);
        std::size_t i = 0;
        for (int signalNumber : endingSignals) sigaction(signalNumber, &ending, &previous[i++]);
        for (int signalNumber : stoppingSignals) sigaction(signalNumber, &stopping, &previous[i++]);

        // TCSANOW keeps keys typed before the wait began: they count.
        terminalIsRaw = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal);
    }

    ~RawTerminal()
    {
        restoreConsole();
        std::size_t i = 0;
        for (int signalNumber : endingSignals) sigaction(signalNumber, &previous[i++], nullptr);
        for (int signalNumber : stoppingSignals) sigaction(signalNumber, &previous[i++], nullptr);
    }

    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

private:
    struct sigaction previous[handledCount];
};

int readByte()
{
    unsigned char byte = 0;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got == 0 || errno != EINTR) return -1;
    }
}

// The rest of an escape sequence arrives at once after its Esc; a lone Esc
// is followed by nothing for a while.
bool moreArrivesSoon()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 25) == 1 && (input.revents & POLLIN);
}

// Reads keys until one that counts. Escape sequences are taken whole, so
// F10 or Alt with a key, which do not count, leave nothing behind to spill
// into the shell after the program ends.
void waitForTerminalKey()
{
    RawTerminal raw;
    std::uint8_t pending[64];
    std::size_t held = 0;
    for (;;) {
        if (held == 0) {
            int byte = readByte();
            if (byte < 0) return;
            pending[held++] = static_cast<std::uint8_t>(byte);
        }
        std::size_t length = terminalKeyLength({pending, held});
        while ((length == 0 || (pending[0] == 0x1B && held == 1)) && held < sizeof pending && moreArrivesSoon()) {
            int byte = readByte();
            if (byte < 0) return;
            pending[held++] = static_cast<std::uint8_t>(byte);
            length = terminalKeyLength({pending, held});
        }
        if (length == 0) length = held;  // cut short: taken as it is
        if (keyEndsWait(decodeTerminalKey({pending, length}))) return;
        std::memmove(pending, pending + length, held - length);
        held -= length;
    }
}

}  // namespace

void restoreConsole()
{
    if (terminalIsRaw) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalIsRaw = 0;
}

// Not a terminal: one byte of input is the key, and end of input ends the
// wait instead of hanging.
void waitConsoleKey()
{
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        waitForTerminalKey();
    } else {
        readByte();
    }
}

void writeOutputLine(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void flushOutput() { std::fflush(nullptr); }

// A POSIX program always has standard output, and no message boxes.
bool isWindowedProgram() { return false; }

void showMessage(std::string_view, bool) {}

}  // namespace graphics::platform
