#pragma once

// Test programs as their own fork servers. Starting a test program costs far more than most of its cases:
// the dynamic loader maps and relocates about a hundred libraries before main, and on a virtual machine
// each page it touches is dear. CTest runs every case as a program of its own, so that cost is paid for each
// of them. Under CTest a case is started through tarsel-fork-launch (support/fork-server-launch.cpp), which
// asks a copy of the program that is already loaded, waiting at the top of its main, to fork: the child
// returns from `serveForksIfAsked` with the case's arguments, folder and standard streams and runs it as a
// fresh start would; the launcher ends as the child ends. Everything a case does runs after the fork, in a
// process of its own, so cases stay as apart as before.

namespace TestSupport {

// The variable that starts a program as a fork server, naming its socket; the launcher sets it.
inline constexpr const char *forkServerSocketVariable = "TARSEL_FORK_SERVER_SOCKET";
// Set beside LD_BIND_NOW when the launcher added that for the server alone: the cases run without it.
inline constexpr const char *forkServerBindNowVariable = "TARSEL_FORK_SERVER_BIND_NOW";

// Does nothing unless this program was started as a fork server. A server serves until it has been idle for
// a while and then exits without returning; in each child it forks, this returns with argc and argv set to
// the case's arguments. Call it first in main, before anything starts a thread.
void serveForksIfAsked(int &argc, char **&argv);

// What main returns, called once the application object is gone. A forked case ends here, at once, with its
// output flushed: the libraries' exit-time destructors of a loaded program cost a short case about a third of
// its time, most of it copying the server's pages they write, and they only tidy a process about to go. A
// program run directly (TARSEL_FORK_SERVERS=0, the listing, a copy a test starts, a sanitizer build) ends as
// programs do.
int finishCase(int result);

} // namespace TestSupport
