// The main of the core modules' tests: a QCoreApplication (an event loop for tasks and the loopback
// server, no GUI), then GoogleTest.
#include <QCoreApplication>

#include "CrashTrace.h"
#include "ForkServer.h"
#include "TestMain.h"

int main(int argc, char **argv)
{
    // First: under CTest this program may be the loaded copy that forks each case (ForkServer.h).
    TestSupport::serveForksIfAsked(argc, argv);
    TestSupport::traceCrashes();
    return TestSupport::runTestProgram<QCoreApplication>(argc, argv);
}
