// The main of tests that show widgets or lay out rich text: an offscreen QApplication, then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>

#include "CrashTrace.h"
#include "ForkServer.h"
#include "TestRunResult.h"

int main(int argc, char **argv)
{
    // First: under CTest this program may be the loaded copy that forks each case (ForkServer.h).
    TestSupport::serveForksIfAsked(argc, argv);
    TestSupport::traceCrashes();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        QApplication application(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("com.tarsel.tests"));
        QApplication::setApplicationName(QStringLiteral("TarselTests"));
        ::testing::InitGoogleTest(&argc, argv);
        result = TestSupport::testRunResult(RUN_ALL_TESTS());
    }
    return TestSupport::finishCase(result);
}
