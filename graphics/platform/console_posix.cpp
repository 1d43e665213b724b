// Text output and the key wait of a run without a screen, on a POSIX
// terminal or whatever standard input and output are.
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "keys/terminal_keys.h"
#include "platform/platform.h"
#include "platform/posix_signals.h"

namespace graphics::platform {

namespace {

termios savedTerminal;
termios rawTerminal;
volatile std::sig_atomic_t terminalIsRaw = 0;
// The key wait wants the terminal raw: it is made raw again whenever the
// program goes on after a stop.
volatile std::sig_atomic_t rawWanted = 0;

// Signals whose default ends the process, but SIGKILL: the terminal goes
// back to how the user had it first. The close requests are among them for
// a run without the watcher. The real-time signals, SIGRTMIN to SIGRTMAX,
// end it too.
constexpr int endingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};
// Signals whose default stops the process: the terminal goes back while it
// is stopped.
constexpr int stoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

bool endsByDefault(int signalNumber)
{
    if (signalNumber >= SIGRTMIN && signalNumber <= SIGRTMAX) return true;
    return std::find(std::begin(endingSignals), std::end(endingSignals), signalNumber) != std::end(endingSignals);
}

bool stopsByDefault(int signalNumber)
{
    return std::find(std::begin(stoppingSignals), std::end(stoppingSignals), signalNumber) != std::end(stoppingSignals);
}

// What each signal did before the wait changed it, for the handlers to pass
// a signal on to and for the wait to put back.
struct sigaction previousActions[NSIG];

void makeRawIfForeground()
{
    // From the background, changing the terminal would stop the program
    // (SIGTTOU); the shell's fg continues it again, and then it is made raw.
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground != -1 && foreground != getpgrp()) return;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal) == 0) terminalIsRaw = 1;
}

extern "C" void restoreTerminalAndEnd(int signalNumber, siginfo_t* info, void* context)
{
    int savedErrno = errno;
    restoreConsole();
    const struct sigaction& before = previousActions[signalNumber];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        before.sa_sigaction(signalNumber, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signalNumber);
    } else {
        raiseWithDefaultAction(signalNumber);
    }
    // A handler that was there before returned: the wait goes on.
    if (rawWanted) makeRawIfForeground();
    errno = savedErrno;
}

extern "C" void restoreTerminalAndStop(int /*signalNumber*/)
{
    int savedErrno = errno;
    restoreConsole();
    // Stopped as the user asked, with the terminal as it was; the SIGCONT
    // that lets it go on makes the terminal raw again.
    std::raise(SIGSTOP);
    errno = savedErrno;
}

// Also after SIGSTOP, which cannot be caught: the shell that took the
// terminal back meanwhile has made it cooked.
extern "C" void rawAgainOnContinue(int /*signalNumber*/)
{
    int savedErrno = errno;
    if (rawWanted) makeRawIfForeground();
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

        // A signal the program ignores stays ignored; one it handles is
        // handled after the terminal went back, on the alternate stack where
        // one was set up (the sanitizers' is, for a stack overflow).
        struct sigaction ending {};
        ending.sa_sigaction = restoreTerminalAndEnd;
        ending.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&ending.sa_mask);
        struct sigaction stopping {};
        stopping.sa_handler = restoreTerminalAndStop;
        sigemptyset(&stopping.sa_mask);
        struct sigaction continuing {};
        continuing.sa_handler = rawAgainOnContinue;
        sigemptyset(&continuing.sa_mask);
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            const struct sigaction* handler = signalNumber == SIGCONT        ? &continuing
                                              : stopsByDefault(signalNumber) ? &stopping
                                              : endsByDefault(signalNumber)  ? &ending
                                                                             : nullptr;
            if (!handler || sigaction(signalNumber, nullptr, &previousActions[signalNumber]) != 0) continue;
            const bool ignored = previousActions[signalNumber].sa_handler == SIG_IGN &&
                                 (previousActions[signalNumber].sa_flags & SA_SIGINFO) == 0;
            const bool foreignStop = handler == &stopping && previousActions[signalNumber].sa_handler != SIG_DFL;
            if (ignored || foreignStop) continue;
            if (sigaction(signalNumber, handler, nullptr) == 0) changed[signalNumber] = true;
        }

        // TCSANOW keeps keys typed before the wait began: they count.
        rawWanted = 1;
        terminalIsRaw = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal);
    }

    ~RawTerminal()
    {
        rawWanted = 0;
        restoreConsole();
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
            if (changed[signalNumber]) sigaction(signalNumber, &previousActions[signalNumber], nullptr);
    }

    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

private:
    bool changed[NSIG] = {};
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
