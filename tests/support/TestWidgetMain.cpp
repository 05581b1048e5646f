// The main of tests that show widgets or lay out rich text: an offscreen QApplication, then GoogleTest.
#include <QApplication>

#include "CrashTrace.h"
#include "ForkServer.h"
#include "TestMain.h"

int main(int argc, char **argv)
{
    // First: under CTest this program may be the loaded copy that forks each case (ForkServer.h).
    TestSupport::serveForksIfAsked(argc, argv);
    TestSupport::traceCrashes();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return TestSupport::runTestProgram<QApplication>(argc, argv);
}
