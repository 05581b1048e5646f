// The main of tests that show widgets or lay out rich text: an offscreen QApplication, then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>

#include "CrashTrace.h"
#include "TestRunResult.h"

int main(int argc, char **argv)
{
    TestSupport::traceCrashes();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("com.tarsel.tests"));
    QApplication::setApplicationName(QStringLiteral("TarselTests"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Objects handed to deleteLater by the last test (a transport's network manager, whose worker thread
    // still runs) go now, while the application exists: left for the process's exit, their threads met an
    // application already torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return TestSupport::testRunResult(result);
}
