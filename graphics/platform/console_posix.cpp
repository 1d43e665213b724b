// Text output and the key wait of a run without a screen, on a POSIX
// terminal or whatever standard input and output are.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform.h"

namespace graphics::platform {

namespace {

termios savedTerminal;
volatile std::sig_atomic_t terminalIsRaw = 0;

// A signal that ends the program while the terminal is raw must not leave
// the user's shell without echo.
extern "C" void restoreTerminalAndDie(int signalNumber)
{
    if (terminalIsRaw) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

int readByte()
{
    unsigned char byte = 0;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got == 0 || errno != EINTR) return -1;
    }
}

// Cursor and function keys arrive as escape sequences; take the rest of one
// so it does not spill into the shell after the program ends.
void drainEscapeSequence()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    unsigned char rest[32];
    while (poll(&input, 1, 20) == 1 && (input.revents & POLLIN)) {
        if (read(STDIN_FILENO, rest, sizeof rest) <= 0) return;
    }
}

void waitForTerminalKey()
{
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
        readByte();
        return;
    }
    termios raw = savedTerminal;
    // ISIG off: Ctrl+C is a key like Ctrl with any other letter.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    struct sigaction restoring {};
    restoring.sa_handler = restoreTerminalAndDie;
    sigemptyset(&restoring.sa_mask);
    const int fatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous[4];
    for (int i = 0; i < 4; ++i) sigaction(fatalSignals[i], &restoring, &previous[i]);

    // TCSANOW keeps keys typed before the wait began: they count.
    terminalIsRaw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    if (readByte() == 0x1B) drainEscapeSequence();
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalIsRaw = 0;

    for (int i = 0; i < 4; ++i) sigaction(fatalSignals[i], &previous[i], nullptr);
}

}  // namespace

// Not a terminal: one byte of input is the key, and end of input ends the
// wait instead of hanging.
void waitConsoleKey()
{
    if (isatty(STDIN_FILENO)) {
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

void flushOutput() { std::fflush(stdout); }

}  // namespace graphics::platform
