// A program that serves forks as the test mains do, for the launcher's tests: each case prints what it was
// given, then ends as its arguments say ("exit N", "signal N", "sleep PIDFILE", which notes its pid and
// waits to be ended, or "finish N", which leaves a line in stdio's buffer and a handler at exit, and ends
// through finishCase as the test mains do).
#include "ForkServer.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    TestSupport::serveForksIfAsked(argc, argv);
    char folder[PATH_MAX] = {};
    if (!::getcwd(folder, sizeof folder))
        return 2;
    std::printf("pid %d\nparent %d\nfolder %s\n", int(::getpid()), int(::getppid()), folder);
    const char *bindNow = std::getenv("LD_BIND_NOW");
    std::printf("LD_BIND_NOW %s\n", bindNow ? bindNow : "(unset)");
    for (int i = 1; i < argc; ++i)
        std::printf("argument %s\n", argv[i]);
    std::fflush(stdout);
    std::fprintf(stderr, "a line on standard error\n");
    if (argc < 3)
        return 2;
    if (std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (std::strcmp(argv[1], "signal") == 0)
        std::raise(std::atoi(argv[2]));
    if (std::strcmp(argv[1], "finish") == 0) {
        std::atexit([] { std::fprintf(stderr, "exit handlers ran\n"); });
        std::printf("a line still in the buffer\n");
        return TestSupport::finishCase(std::atoi(argv[2]));
    }
    if (std::strcmp(argv[1], "sleep") == 0) {
        if (FILE *file = std::fopen(argv[2], "w")) {
            std::fprintf(file, "%d\n", int(::getpid()));
            std::fclose(file);
        }
        ::sleep(60);
    }
    return 2;
}
