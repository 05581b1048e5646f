// The main of the core modules' tests: a QCoreApplication (an event loop for tasks and the loopback
// server, no GUI), then GoogleTest.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "CrashTrace.h"
#include "ForkServer.h"
#include "TestRunResult.h"

int main(int argc, char **argv)
{
    // First: under CTest this program may be the loaded copy that forks each case (ForkServer.h).
    TestSupport::serveForksIfAsked(argc, argv);
    TestSupport::traceCrashes();
    int result = 0;
    {
        QCoreApplication application(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("com.tarsel.tests"));
        QCoreApplication::setApplicationName(QStringLiteral("TarselTests"));
        ::testing::InitGoogleTest(&argc, argv);
        result = TestSupport::testRunResult(RUN_ALL_TESTS());
    }
    return TestSupport::finishCase(result);
}
