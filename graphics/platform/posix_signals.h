// What the POSIX platform's signal handlers share.
#pragma once

#include <pthread.h>

#include <csignal>

namespace graphics::platform {

// Ends the process (or stops it) as signalNumber would have with no handler
// of ours: the default action back, the signal unblocked for this thread,
// which is inside its handler, and raised again. Safe in a signal handler.
inline void raiseWithDefaultAction(int signalNumber)
{
    std::signal(signalNumber, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    std::raise(signalNumber);
}

}  // namespace graphics::platform
