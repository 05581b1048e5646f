#pragma once

// A test that crashes prints where: the frames of the crashing thread on standard error, then the signal
// ends the process as it would have. A crash seen once under CI is then a place to look, not a mystery.

#include <csignal>
#include <execinfo.h>
#include <unistd.h>

namespace TestSupport {

inline void printTraceAndDie(int signal)
{
    static const char heading[] = "\n*** the test crashed; the crashing thread's frames:\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, heading, sizeof heading - 1);
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

inline void traceCrashes()
{
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        std::signal(signal, printTraceAndDie);
}

} // namespace TestSupport
